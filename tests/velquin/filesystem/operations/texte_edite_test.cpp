#include "velquin/filesystem/operations/texte_edite.hpp"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquin::filesystem::operations {
namespace {

TEST(TexteEdite, LignesEtLeursFins) {
  // LF, VT, NEL (2 bytes), U+2028 (3 bytes), CR LF read as one LF, a final line without an end.
  const TexteEdite texte(
      "a\nb\vc\xC2\x85"
      "d\xE2\x80\xA8\r\ne",
      "f.txt");
  EXPECT_EQ(texte.texte(),
            "a\nb\vc\xC2\x85"
            "d\xE2\x80\xA8\ne");
  const std::vector<std::array<std::size_t, 3>> attendues = {{0, 1, 2},  {2, 3, 4},    {4, 5, 7},
                                                             {7, 8, 11}, {11, 11, 12}, {12, 13, 13}};
  ASSERT_EQ(texte.lignes().size(), attendues.size());
  for (std::size_t k = 0; k < attendues.size(); ++k) {
    const auto& ligne = texte.lignes()[k];
    EXPECT_EQ((std::array<std::size_t, 3>{ligne.debut, ligne.fin_texte, ligne.fin}), attendues[k]) << k;
  }
  EXPECT_EQ(texte.contenus(), (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
}

TEST(TexteEdite, RemplacerTouchantLesSeulsOctetsVises) {
  const struct {
    std::string octets;
    std::size_t debut, fin;
    std::string remplacement, attendu;
  } cas[] = {
      {"a\r\nb\r\nc", 2, 4, "x\ny\n", "a\r\nx\r\ny\r\nc"},
      {"a\r\n", 0, 0, "z\r\n", "z\r\na\r\n"},             // a CR LF already there is not doubled
      {"a\nb\r\nc\r\n", 4, 5, "C\n", "a\nb\r\nC\n\r\n"},  // the first line end is the file's
      {"a\rb", 2, 3, "x\ny", "a\rx\ry"},
      {"ab", 1, 2, "\n", "a\n"},
      {"\r\n\r\nfin", 1, 5, "", "\r\n"},  // offsets after CR LF read as LF
  };
  for (const auto& [octets, debut, fin, remplacement, attendu] : cas)
    EXPECT_EQ(TexteEdite(octets, "f").remplacer(debut, fin, remplacement), attendu) << octets;
}

TEST(TexteEdite, UTF8StrictRefuse) {
  for (const char* octets : {"\xff", "a\xC0\xAF", "\xED\xA0\x80", "ab\xE2\x82", "\xF4\x90\x80\x80"})
    EXPECT_THROW(TexteEdite(octets, "f.txt"), std::runtime_error) << octets;
  EXPECT_NO_THROW(TexteEdite("\xEF\xBF\xBD é", "f.txt"));
  try {
    const TexteEdite texte("ok\xff", "/ws/f.txt");
    ADD_FAILURE() << texte.texte();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "/ws/f.txt : UTF-8 invalide (octet 0xff en position 2)");
  }
}

}  // namespace
}  // namespace velquin::filesystem::operations
