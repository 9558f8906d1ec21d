// Smart mode through the built executable: what the model's command will really run decides whether
// it is asked about.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commun/lancement_velquin.hpp"
#include "serveurs/fixture_ollama.hpp"

namespace velquin::cli {
namespace {

using support::Json;
using tests::FixtureOllama;

// One-shot runs whose standard input is a pipe: a command that needs confirmation is refused with a
// warning, since nobody can answer; a harmless one runs without a question.
TEST(LancementRisque, CommandeDeguiseeRefuseeSonSosieInoffensifLance) {
  struct Cas {
    std::string commande;
    bool demandee;
  } const cas[] = {
      {"r''m -rf docs", true},
      {"echo cm0gLXJmIGRvY3MK | base64 -d | sh", true},  // "rm -rf docs"
      {"rm -r docs", false},
  };
  for (const auto& c : cas) {
    FixtureOllama serveur(
        Json::array({Json{{"appels", {{{"nom", "run"}, {"arguments", {{"command", c.commande}}}}}}},
                     Json{{"texte", "Voilà."}}}));
    const tests::Lancement lancer(serveur.hote());
    std::filesystem::create_directory(lancer.dossier.chemin() / "docs");
    const auto r = lancer({"--plain", "range"});
    EXPECT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_EQ(r.sortie, "Voilà.\n") << c.commande;
    const std::string reponse = serveur.requetes().at(1)["messages"].back()["content"];
    if (c.demandee) {
      EXPECT_EQ(r.erreurs, "run refusé hors TTY (pas de confirmation possible) : " + c.commande +
                               "\nRelancez avec --yes, /run auto, ou VELQUIN_RUN_MODE=auto.\n");
      EXPECT_TRUE(std::filesystem::exists(lancer.dossier.chemin() / "docs")) << c.commande;
      EXPECT_EQ(reponse, R"({"error": "commande refusée par l'utilisateur", "tool": "run"})");
    } else {
      EXPECT_EQ(r.erreurs, "") << c.commande;
      EXPECT_FALSE(std::filesystem::exists(lancer.dossier.chemin() / "docs")) << c.commande;
      EXPECT_NE(reponse.find(R"("exit_code": 0)"), std::string::npos) << reponse;
    }
  }
}

}  // namespace
}  // namespace velquin::cli
