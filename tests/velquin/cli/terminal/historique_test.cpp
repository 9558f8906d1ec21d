#include "velquin/cli/terminal/historique.hpp"

#include <gtest/gtest.h>

namespace velquin::cli::terminal {
namespace {

// Up walks back from the newest line, Down comes forward and ends on the line that was being typed;
// blank lines and a line repeated right away are kept once.
TEST(Historique, AllerRetourEtLigneEnCours) {
  Historique h;
  for (const char* ligne : {"un", "  ", "deux", "deux", "trois"}) h.ajouter(ligne);
  EXPECT_EQ(h.precedente("brouillon"), "trois");
  EXPECT_EQ(h.precedente("ignoré"), "deux");
  EXPECT_EQ(h.precedente(""), "un");
  EXPECT_EQ(h.precedente(""), std::nullopt);
  EXPECT_EQ(h.suivante(), "deux");
  EXPECT_EQ(h.suivante(), "trois");
  EXPECT_EQ(h.suivante(), "brouillon");
  EXPECT_EQ(h.suivante(), std::nullopt);
  h.precedente("x");
  h.recommencer();
  EXPECT_EQ(h.precedente("y"), "trois");
}

}  // namespace
}  // namespace velquin::cli::terminal
