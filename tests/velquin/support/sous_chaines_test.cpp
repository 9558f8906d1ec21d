#include "velquin/support/sous_chaines.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace velquin::support {
namespace {

// Every substring of a text is found, and candidates are answered exactly as std::string::find
// would, for texts with many repeats (the case that makes the automaton clone states).
TEST(IndexSousChaines, RepondCommeUneRechercheDirecte) {
  std::mt19937 aleatoire(7);
  for (int essai = 0; essai < 40; ++essai) {
    std::string texte;
    const int taille = 1 + static_cast<int>(aleatoire() % 60);
    for (int i = 0; i < taille; ++i) texte += "ab\xC3\xA9\n"[aleatoire() % 5];
    const IndexSousChaines index(texte);
    for (std::size_t debut = 0; debut < texte.size(); ++debut) {
      for (std::size_t n = 0; debut + n <= texte.size(); ++n)
        ASSERT_TRUE(index.contient(texte.substr(debut, n)));
    }
    for (int i = 0; i < 300; ++i) {
      std::string candidat;
      const int longueur = static_cast<int>(aleatoire() % 8);
      for (int j = 0; j < longueur; ++j) candidat += "ab\xC3\xA9\n"[aleatoire() % 5];
      ASSERT_EQ(index.contient(candidat), texte.find(candidat) != std::string::npos)
          << texte << " / " << candidat;
    }
  }
}

TEST(IndexSousChaines, TexteVide) {
  const IndexSousChaines index("");
  EXPECT_TRUE(index.contient(""));
  EXPECT_FALSE(index.contient("a"));
}

}  // namespace
}  // namespace velquin::support
