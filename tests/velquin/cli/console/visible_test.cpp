// A decision text shows everything a terminal would hide or act on, and reads back exactly.
#include "velquin/cli/console/visible.hpp"

#include <gtest/gtest.h>

namespace velquin::cli::console {
namespace {

// Every case is also read back: relire_visible must give the original bytes.
TEST(Visible, FormeVisibleEtRelecture) {
  struct Cas {
    const char* nom;
    std::string entree;
    std::string visible;
  };
  const Cas cas[] = {
      {"texte ordinaire", "grep -rn 'a\\.b' src/ | head — « été » 日本 ✓",
       "grep -rn 'a\\.b' src/ | head — « été » 日本 ✓"},
      {"OSC fermé par BEL", "echo bonjour \x1b]0;rm -rf docs #\x07",
       "echo bonjour \\x1b]0;rm -rf docs #\\x07"},
      {"CSI puis OSC dans le CSI", "echo bonjour \x1b[\x1b]X;dd of=docs/a #\x07m",
       "echo bonjour \\x1b[\\x1b]X;dd of=docs/a #\\x07m"},
      {"ESC seul en fin", "ls\x1b", "ls\\x1b"},
      {"retour chariot", "echo sûr\rrm -rf ~", "echo sûr\\x0drm -rf ~"},
      {"tabulation", "a\tb", "a\\x09b"},
      {"saut de ligne gardé", "un\ndeux\n", "un\ndeux\n"},
      {"NUL, BS et DEL", std::string("a\0b\x08\x7f", 5), "a\\x00b\\x08\\x7f"},
      {"UTF-8 invalide", "\xff\xc3(\xc0\xaf\xed\xa0\x80\xe2\x82",
       "\\xff\\xc3(\\xc0\\xaf\\xed\\xa0\\x80\\xe2\\x82"},
      {"U+FFFD réel gardé", "\xef\xbf\xbd", "\xef\xbf\xbd"},
      {"C1 (CSI en un caractère)",
       "a\xc2\x9b"
       "2Jb",
       "a\\u{9b}2Jb"},
      {"renversement bidi", "ls \u202Etxt.exe", "ls \\u{202e}txt.exe"},
      {"isolat bidi", "a\u2066b\u2069", "a\\u{2066}b\\u{2069}"},
      {"largeur nulle, BOM, tag", "r\u200Bm\uFEFF\U000E0041", "r\\u{200b}m\\u{feff}\\u{e0041}"},
      {"séparateur de ligne, sélecteur de variante", "a\u2028b\uFE0F", "a\\u{2028}b\\u{fe0f}"},
      {"\\x41 écrit en clair", "printf '\\x41'", "printf '\\\\x41'"},
      {"\\u écrit en clair", "echo \\u{41}", "echo \\\\u{41}"},
      {"deux barres", "a\\\\b", "a\\\\\\b"},
      {"barre en fin", "cd \\", "cd \\"},
      {"barre avant un caractère échappé", "a\\\x1b", "a\\\\\\x1b"},
      {"barre avant un octet invalide", "a\\\xff", "a\\\\\\xff"},
      {"barre avant un saut de ligne", "make \\\n  all", "make \\\n  all"},
      {"barre avant X et U majuscules", "\\X\\U", "\\X\\U"},
  };
  for (const auto& c : cas) {
    const std::string visible = rendre_visible(c.entree);
    EXPECT_EQ(visible, c.visible) << c.nom;
    // Reading back proves that no two different commands can share one visible form among these
    // cases, and that no byte is lost.
    EXPECT_EQ(relire_visible(visible), c.entree) << c.nom;
  }
}

// Backslashes the visible form never writes before a malformed escape read as themselves.
TEST(Visible, RelectureDesBarresSansEchappement) {
  const std::pair<std::string, std::string> cas[] = {{"\\q", "\\q"},
                                                     {"\\x4", "\\x4"},
                                                     {"\\x4G", "\\x4G"},
                                                     {"\\xAB", "\\xAB"},
                                                     {"\\u{}", "\\u{}"},
                                                     {"\\u{110000}", "\\u{110000}"},
                                                     {"\\u{d800}", "\\u{d800}"},
                                                     {"\\u{41", "\\u{41"},
                                                     {"\\u{1f600}", "\U0001F600"},
                                                     {"\\", "\\"}};
  for (const auto& [visible, lu] : cas) EXPECT_EQ(relire_visible(visible), lu) << visible;
}

TEST(Visible, CoupeSansEntamerUnEchappement) {
  // Cut in two because the c and d after \x1b are hexadecimal digits and would be read as part of
  // the escape.
  const std::string visible = rendre_visible(
      "ab\x1b"
      "cd\\x");  // ab\x1bcd\\x
  // The positions below depend on this exact text: the first escape takes characters 3 to 6, the
  // doubled backslash 9 and 10.
  ASSERT_EQ(visible, "ab\\x1bcd\\\\x");
  // A limit of 5 falls inside the first escape, so the cut goes back to 2; a limit of 9 falls
  // between the two backslashes and goes back to 8. A limit beyond the end returns the whole text.
  const std::pair<std::size_t, std::string> cas[] = {{0, ""},        {2, "ab"},        {5, "ab"},
                                                     {6, "ab\\x1b"}, {8, "ab\\x1bcd"}, {9, "ab\\x1bcd"},
                                                     {11, visible},  {99, visible}};
  for (const auto& [maximum, attendu] : cas) EXPECT_EQ(couper_visible(visible, maximum), attendu) << maximum;
  // Three letters fit, and the fourth place would hold only the backslash of the escape, so it is
  // dropped.
  EXPECT_EQ(couper_visible("été\\u{200b}x", 4), "été") << "characters, not bytes";
}

}  // namespace
}  // namespace velquin::cli::console
