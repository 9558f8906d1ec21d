// The greedy wrap and the inline styling of one line.
#include "velquin/cli/console/mise_en_forme.hpp"

#include <gtest/gtest.h>

namespace velquin::cli::console {
namespace {

using Pieces = std::vector<std::string>;

TEST(MiseEnForme, CoupureGloutonne) {
  struct Cas {
    const char* nom;
    std::string texte;
    std::size_t largeur;
    Pieces pieces;
  };
  const std::string long_mot(30, 'x');
  const Cas cas[] = {
      {"vide", "", 8, {""}},
      {"tient sur une ligne", "un deux", 8, {"un deux"}},
      {"largeur juste atteinte", "abcd efg", 8, {"abcd efg"}},
      {"les espaces restent en fin de ligne", "abcd efgh ij", 10, {"abcd efgh ", "ij"}},
      {"ou au début de la suivante", "abcdefgh  ij", 8, {"abcdefgh", "  ij"}},
      {"espaces multiples gardés", "a   b", 8, {"a   b"}},
      {"mot trop long seul et débordant", "ab " + long_mot + " cd", 8, {"ab ", long_mot, " cd"}},
      {"mot trop long en tête", long_mot, 8, {long_mot}},
      {"pas de coupure aux traits d'union", "porte-monnaie-rouge ok", 8, {"porte-monnaie-rouge", " ok"}},
      {"caractères, pas octets", "éééé éé", 7, {"éééé éé"}},
      {"espaces seuls", "           ", 8, {"           "}},
  };
  for (const auto& c : cas) EXPECT_EQ(couper_lignes(c.texte, c.largeur), c.pieces) << c.nom;
}

TEST(MiseEnForme, StylesEnLigne) {
  const Pinceau couleurs(true);
  const std::string I(C::INK), B(C::BOLD), R(C::RESET), K(C::CODE), A(C::ACCENT), T(C::ITALIC), M(C::MUTE);
  struct Cas {
    const char* nom;
    std::string ligne;
    std::string base, extra;
    std::string attendu;
  };
  const Cas cas[] = {
      {"texte simple", "abc", I, "", I + "abc" + R},
      {"gras", "a **b** c", I, "", I + "a " + R + I + B + "b" + R + I + " c" + R},
      {"code", "x `y*z` w", I, "", I + "x " + R + K + "y*z" + R + I + " w" + R},
      {"lien sans sa cible", "[doc](http://x.y/z) fin", I, "", A + "doc" + R + I + " fin" + R},
      {"italique", "*mot*", I, "", I + T + "mot" + R},
      {"astérisque seule", "a * b", I, "", I + "a " + R + I + "* b" + R},
      {"deux astérisques collées sans suite", "** x", I, "", I + "*" + R + I + "* x" + R},
      {"accent grave seul", "a ` b", I, "", I + "a " + R + I + "` b" + R},
      {"crochet sans parenthèse", "[a] b", I, "", I + "[a] b" + R},
      {"crochet sans fin de cible", "[a](b", I, "", I + "[a](b" + R},
      {"le style en plus ne va qu'au texte simple", "t **g**", M, T, M + T + "t " + R + M + B + "g" + R},
  };
  for (const auto& c : cas) EXPECT_EQ(styler_ligne(c.ligne, couleurs, c.base, c.extra), c.attendu) << c.nom;

  // Without colours the marks of matched runs go and unmatched marks stay.
  const Pinceau sans(false);
  EXPECT_EQ(styler_ligne("a **b** `c` [d](e) *f* * [g]", sans), "a b c d f * [g]");
}

TEST(MiseEnForme, LigneLongueDeMarquesDepareillees) {
  // 20 000 link openings that never close, then a lone backtick and a lone asterisk: all shown as
  // they are. (A scan of the rest of the line at each mark made this line take seconds.)
  std::string ligne;
  for (int i = 0; i < 20000; ++i) ligne += "[](";
  ligne += "`*";
  EXPECT_EQ(styler_ligne(ligne, Pinceau(false)), ligne);
}

}  // namespace
}  // namespace velquin::cli::console
