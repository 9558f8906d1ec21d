#include "velquin/support/flux_evenements.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquin::support {
namespace {

struct Lu {
  std::string nom;
  std::string donnees;
  bool operator==(const Lu&) const = default;
};

std::vector<Lu> lire_en_morceaux(const std::string& flux, std::size_t pas, std::size_t taille_max = 0) {
  std::vector<Lu> lus;
  LecteurEvenements lecteur(
      [&lus](Evenement&& e) {
        lus.push_back({e.nom, e.donnees});
        return true;
      },
      taille_max);
  for (std::size_t i = 0; i < flux.size(); i += pas) lecteur.recevoir(std::string_view(flux).substr(i, pas));
  lecteur.terminer();
  return lus;
}

TEST(FluxEvenements, MemeLectureQuelleQueSoitLaDecoupe) {
  const std::string flux =
      ": commentaire\r\nevent:  delta \r\ndata: {\"content\": \"é\"}\r\n\r\n"
      "event: vide\n\n"
      "data: ligne 1\ndata:ligne 2\nsans deux-points\nid: 7\n\n"
      "event: done\ndata: {}";  // the last event lacks its empty line
  const std::vector<Lu> attendu = {
      {"delta", "{\"content\": \"é\"}"}, {"message", "ligne 1\nligne 2"}, {"done", "{}"}};
  for (std::size_t pas = 1; pas <= flux.size(); ++pas) EXPECT_EQ(lire_en_morceaux(flux, pas), attendu) << pas;
}

TEST(FluxEvenements, EvenementTropGrosIgnoreSansGarderSesOctets) {
  const std::string geant(5000, 'x');
  const std::string flux = "event: delta\ndata: " + geant + "\n\nevent: done\ndata: ok\n\n" +
                           "data: " + geant;  // an endless last line
  for (std::size_t pas : {1u, 7u, 4096u}) {
    EXPECT_EQ(lire_en_morceaux(flux, pas, 1000), (std::vector<Lu>{{"done", "ok"}})) << pas;
  }
  // A line over the limit takes its event with it whatever its field, and wherever the network cut
  // it: whole or in pieces, at the limit with its CR or without.
  const std::string longue(1000, 'y');
  const std::string autres = "id: " + longue + "\ndata: perdu\n\n" + ": " + longue + "\ndata: perdu\n\n" +
                             "data: " + std::string(994, 'z') + "\r\n\ndata: " + std::string(993, 'z') +
                             "\r\n\ndata: garde\n\n";
  for (std::size_t pas = 1; pas <= autres.size(); pas += 97) {
    EXPECT_EQ(lire_en_morceaux(autres, pas, 1000),
              (std::vector<Lu>{{"message", std::string(993, 'z')}, {"message", "garde"}}))
        << pas;
  }
}

TEST(FluxEvenements, ArretDemandeParLeDestinataire) {
  int vus = 0;
  LecteurEvenements lecteur([&vus](Evenement&&) { return ++vus < 2; });
  EXPECT_FALSE(lecteur.recevoir("data: 1\n\ndata: 2\n\ndata: 3\n\n"));
  lecteur.terminer();
  EXPECT_EQ(vus, 2);
  EXPECT_TRUE(lecteur.arrete());
}

TEST(FluxEvenements, IdentifiantEtDelaiDeReprise) {
  LecteurEvenements lecteur([](Evenement&&) { return true; });
  lecteur.recevoir("id: 41\nretry: 250\nretry: abc\ndata: x\n\n");
  EXPECT_EQ(lecteur.dernier_id(), "41");
  EXPECT_EQ(lecteur.retry(std::chrono::milliseconds(1000)), std::chrono::milliseconds(250));
}

}  // namespace
}  // namespace velquin::support
