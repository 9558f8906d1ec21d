// Colour decisions, paint, the visible width of a line and the label gradient.
#include "velquin/cli/console/couleurs.hpp"

#include <gtest/gtest.h>

#include "capture_sortie.hpp"

namespace velquin::cli::console {
namespace {

using tests::CaptureSortie;
using tests::VariableTemporaire;

TEST(Couleurs, ActiveesSeulementSurUnTerminalSansNoColor) {
  struct Cas {
    CaptureSortie::Vers sortie;
    std::optional<std::string> no_color;
    bool couleurs;
  };
  const Cas cas[] = {
      {CaptureSortie::Vers::terminal, std::nullopt, true}, {CaptureSortie::Vers::terminal, "", true},
      {CaptureSortie::Vers::terminal, "1", false},         {CaptureSortie::Vers::terminal, "non", false},
      {CaptureSortie::Vers::fichier, std::nullopt, false},
  };
  for (const auto& c : cas) {
    const VariableTemporaire no_color("NO_COLOR", c.no_color);
    CaptureSortie capture(c.sortie);
    const bool active = colors_enabled();
    const std::string peint = paint("x", C::RED, C::BOLD);
    const std::string sans_style = paint("x");
    capture.restaurer();
    const std::string cas_texte =
        (c.sortie == CaptureSortie::Vers::terminal ? "terminal, NO_COLOR=" : "fichier, NO_COLOR=") +
        c.no_color.value_or("(absent)");
    EXPECT_EQ(active, c.couleurs) << cas_texte;
    EXPECT_EQ(peint, c.couleurs ? "\x1b[38;2;220;90;70m\x1b[1mx\x1b[0m" : "x") << cas_texte;
    // Without a style there is nothing to close: no RESET even when colours are on.
    EXPECT_EQ(sans_style, "x") << cas_texte;
  }
}

TEST(Couleurs, LargeurVisibleEnCellules) {
  struct Cas {
    const char* texte;
    std::size_t cellules;
    std::size_t caracteres;
  };
  const Cas cas[] = {
      {"abc", 3, 3},
      {"\x1b[38;2;1;2;3mab\x1b[0m", 2, 2},  // colour sequences take no room
      {"日本", 4, 2},                       // wide characters
      {"e\xcc\x81", 1, 2},                  // e and a combining acute accent
      {"a\xe2\x80\x8b"
       "b",
       2, 3},          // zero-width space
      {"\x07", 1, 1},  // a control has no width of its own: counted 1
      {"[■]", 3, 3},
      {"\xf0\x9f\x98\x80", 2, 1},  // emoji
  };
  for (const auto& c : cas) {
    EXPECT_EQ(largeur_visible(c.texte), c.cellules) << c.texte;
    EXPECT_EQ(longueur_visible(c.texte), c.caracteres) << c.texte;
  }
  EXPECT_EQ(sans_couleurs("\x1b[1m\x1b[38;2;255;107;26mVelquin\x1b[0m \x1b[2Jreste"), "Velquin \x1b[2Jreste");
}

TEST(Couleurs, DegradeDeTeintes) {
  // At phase 0 the first character is red, the next orange; the hue wraps past 1; RESET closes.
  EXPECT_EQ(degrade("ab", 0.0), "\x1b[38;2;255;38;38ma\x1b[38;2;255;142;38mb\x1b[0m");
  EXPECT_EQ(degrade("a", 1.0), degrade("a", 0.0));
  EXPECT_EQ(degrade("a", 2.5), degrade("a", 0.5));
  EXPECT_EQ(degrade("é", 0.5), "\x1b[38;2;38;255;255mé\x1b[0m");
  EXPECT_EQ(degrade("", 0.3), "\x1b[0m");
}

}  // namespace
}  // namespace velquin::cli::console
