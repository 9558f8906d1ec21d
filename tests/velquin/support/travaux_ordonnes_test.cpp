#include "velquin/support/travaux_ordonnes.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace velquin::support {
namespace {

// Work whose length varies from element to element, so that later elements often finish first.
int traiter_lentement(std::size_t, int& n) {
  volatile int tours = (n * 7919) % 5000;
  while (tours > 0) tours = tours - 1;
  if (n == 613) throw std::runtime_error("échec 613");
  return n * 2;
}

// Every run hands 0, 1, 2... until the pool refuses, and records what it receives; `arret` stops it
// at that element, and element 613 throws. The window is bounded, so the refusal always comes.
struct Deroulement {
  std::size_t fils;
  std::size_t taille_lot;
  int arret;
  std::vector<int> recus;
  bool ajout_refuse = false;
  std::string erreur;

  void lancer() {
    try {
      TravauxOrdonnes<int, int> pool(fils, taille_lot, traiter_lentement, [this](int& r) {
        recus.push_back(r);
        return r / 2 != arret;
      });
      for (int n = 0; n < 1'000'000 && !ajout_refuse; ++n) ajout_refuse = !pool.ajouter(n);
      pool.terminer();
    } catch (const std::runtime_error& e) {
      erreur = e.what();
    }
  }
};

TEST(ConcurrenceTravauxOrdonnes, ResultatsDansLOrdreArretEtErreur) {
  for (const std::size_t fils : {1, 3, 8}) {
    for (const std::size_t taille_lot : {1, 4, 256}) {
      Deroulement arrete{fils, taille_lot, 40, {}, false, {}};
      arrete.lancer();
      std::vector<int> attendus;
      for (int n = 0; n <= 40; ++n) attendus.push_back(2 * n);
      EXPECT_EQ(arrete.recus, attendus) << fils << " fils, lots de " << taille_lot;
      EXPECT_TRUE(arrete.ajout_refuse);
      EXPECT_EQ(arrete.erreur, "");

      // The exception of element 613 comes after the results of every element before it, none after.
      Deroulement echoue{fils, taille_lot, -1, {}, false, {}};
      echoue.lancer();
      EXPECT_EQ(echoue.recus.size(), 613u) << fils << " fils, lots de " << taille_lot;
      EXPECT_EQ(echoue.recus.back(), 2 * 612);
      EXPECT_EQ(echoue.erreur, "échec 613");
    }
  }
}

}  // namespace
}  // namespace velquin::support
