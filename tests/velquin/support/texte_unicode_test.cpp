/*
 * Checks the UTF-8 helpers on literal inputs: repairing malformed bytes, counting and cutting by
 * code point, lowercasing and trimming beyond ASCII, and splitting at line feeds. The repair and
 * splitting cases sit in tables walked by a loop. Each repair row goes through both the copying
 * and the in-place function, which must agree.
 */
#include "velquin/support/texte_unicode.hpp"

#include <gtest/gtest.h>

namespace velquin::support {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

TEST(ReparerUtf8, SousPartiesMaximalesRemplacees) {
  const std::pair<std::string, std::string> cas[] = {
      {"déjà", "déjà"},
      {"a\xff"
       "b",
       "a" + FFFD + "b"},
      {"\xe2\x82", FFFD},  // truncated three-byte sequence: one replacement
      {"\xe2\x82"
       "a",
       FFFD + "a"},
      {"\xed\xa0\x80", FFFD + FFFD + FFFD},             // surrogate: each byte on its own
      {"\xc0\xaf", FFFD + FFFD},                        // overlong
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},         // 😀
      {"\xf4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},  // beyond U+10FFFF
      // Long ASCII runs are checked eight bytes at a time: bad bytes right after, inside and at
      // the very end of such runs.
      {"abcdefgh\xffijklmnopq", "abcdefgh" + FFFD + "ijklmnopq"},
      {"abcdefghijklmno\xe2\x82", "abcdefghijklmno" + FFFD},
      {"abcdefghijklmnopé\x80", "abcdefghijklmnopé" + FFFD},
  };
  for (const auto& [entree, attendu] : cas) {
    EXPECT_EQ(reparer_utf8(entree), attendu);
    // The row is const, so the in-place repair works on a copy; its text may grow, as "\xc0\xaf"
    // goes from 2 bytes to 6.
    std::string en_place = entree;
    reparer_utf8_en_place(en_place);
    EXPECT_EQ(en_place, attendu);
  }
}

TEST(CaracteresEtCoupes, ParPointDeCode) {
  // These characters take 2, 4 and 1 bytes, so counting or cutting by bytes would give 7, not 3,
  // or split a sequence.
  const std::string texte = "é😀a";
  EXPECT_EQ(nb_caracteres(texte), 3u);
  EXPECT_EQ(premiers(texte, 2), "é😀");
  EXPECT_EQ(premiers(texte, 10), texte);
  EXPECT_EQ(derniers(texte, 2), "😀a");
  EXPECT_EQ(derniers(texte, 0), "");
  // An invalid byte counts as one character.
  EXPECT_EQ(nb_caracteres("a\xff"), 2u);
}

TEST(MinusculesEtRognage, Unicode) {
  EXPECT_EQ(minuscules("ÉCHEC Ölfeld QUIT"), "échec ölfeld quit");
  EXPECT_EQ(rogner("\u00a0\t quit \u2028\n"), "quit");
  EXPECT_EQ(rogner_gauche("  a b  "), "a b  ");
  EXPECT_EQ(rogner_droite("  a b  "), "  a b");
  EXPECT_TRUE(est_blanc(" \u3000\n"));
  EXPECT_FALSE(est_blanc(" x "));
}

TEST(CouperAuxSauts, UnMorceauDePlusQueDeSauts) {
  const struct {
    std::string texte;
    std::vector<std::string_view> morceaux;
  } cas[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a\n", {"a", ""}},
      {"\n\nb", {"", "", "b"}},
      {"a\r\nb\u2028c", {"a\r", "b\u2028c"}},
  };
  // Only "\n" separates: n of them give n + 1 pieces, so empty text gives one empty piece, while
  // "\r" and U+2028 stay inside theirs.
  for (const auto& c : cas) EXPECT_EQ(couper_aux_sauts(c.texte), c.morceaux) << c.texte;
}

}  // namespace
}  // namespace velquin::support
