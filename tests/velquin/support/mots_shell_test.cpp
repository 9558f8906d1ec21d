#include "velquin/support/mots_shell.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquin::support {
namespace {

using namespace std::string_literals;

TEST(MotsShell, DecoupeCommeLeShell) {
  struct Cas {
    std::string ligne;
    std::vector<std::string> mots;
  };
  const Cas cas[] = {
      {"ls -la", {"ls", "-la"}},
      {" \t a   b\r\nc  ", {"a", "b", "c"}},
      {"", {}},
      {"'a  b' \"c d\"", {"a  b", "c d"}},
      {"a\"\"b '' \"\"", {"ab", "", ""}},
      {R"(pre'fixe "x"'"suite")", {R"(prefixe "x"suite)"}},
      {R"(a\ b \'c \\)", {"a b", "'c", "\\"}},
      // Inside double quotes a backslash escapes only a double quote or a backslash.
      {R"("a\"b\\c\d\$")", {R"(a"b\c\d\$)"}},
      // Inside single quotes nothing is escaped.
      {R"('a\b')", {R"(a\b)"}},
      {"# pas un commentaire", {"#", "pas", "un", "commentaire"}},
      {"*.py $HOME ~", {"*.py", "$HOME", "~"}},
      {"a\0b c"s, {"a\0b"s, "c"}},
  };
  for (const auto& [ligne, mots] : cas) {
    const auto decoupage = decouper_mots(ligne);
    EXPECT_FALSE(decoupage.erreur) << ligne;
    EXPECT_EQ(decoupage.mots, mots) << ligne;
  }
}

TEST(MotsShell, LigneQuiNeSeCoupePas) {
  struct Cas {
    std::string ligne;
    std::string_view erreur;
  };
  const Cas cas[] = {
      {"echo 'abc", ERREUR_GUILLEMET},      {"echo \"abc", ERREUR_GUILLEMET},
      {R"(echo "abc\")", ERREUR_GUILLEMET}, {R"('it\'s')", ERREUR_GUILLEMET},
      {"ls \\", ERREUR_ECHAPPEMENT},
  };
  for (const auto& [ligne, erreur] : cas) {
    const auto decoupage = decouper_mots(ligne);
    EXPECT_EQ(decoupage.erreur, std::string(erreur)) << ligne;
    EXPECT_TRUE(decoupage.mots.empty()) << ligne;
  }
}

// A line being typed is cut without failing: the word under the cursor, as typed and as read.
TEST(MotsShell, LigneEnCoursDeSaisie) {
  struct Cas {
    std::string ligne;
    std::vector<std::pair<std::string, std::string>> mots;  // (as typed, as read)
    bool blanc_final;
  };
  const Cas cas[] = {
      {"", {}, false},
      {"cat 'mon d", {{"cat", "cat"}, {"'mon d", "mon d"}}, false},
      {"cat \"a\\\"b", {{"cat", "cat"}, {"\"a\\\"b", "a\"b"}}, false},
      {"cat mon\\ ", {{"cat", "cat"}, {"mon\\ ", "mon "}}, false},
      {"ls \\", {{"ls", "ls"}, {"\\", ""}}, false},
      {"cat 'a b' ", {{"cat", "cat"}, {"'a b'", "a b"}}, true},
  };
  for (const auto& c : cas) {
    const auto decoupage = decouper_mots_partiels(c.ligne);
    std::vector<std::pair<std::string, std::string>> mots;
    for (const auto& mot : decoupage.mots) mots.emplace_back(mot.brut, mot.valeur);
    EXPECT_EQ(mots, c.mots) << c.ligne;
    EXPECT_EQ(decoupage.blanc_final, c.blanc_final) << c.ligne;
  }
}

TEST(MotsShell, Citation) {
  const std::pair<std::string, std::string> cas[] = {
      {"src/main.c", "src/main.c"},
      {"a_b@c%d+e=f:g,h.i-j", "a_b@c%d+e=f:g,h.i-j"},
      {"", "''"},
      {"*.py", "'*.py'"},
      {"a b", "'a b'"},
      {"it's", R"('it'"'"'s')"},
      {"é", "'é'"},
      {"$HOME", "'$HOME'"},
  };
  for (const auto& [mot, cite] : cas) EXPECT_EQ(citer_mot(mot), cite) << mot;
}

// Quoting must give back the very word once the shell's splitting reads it again.
TEST(MotsShell, CitationRelueParLeDecoupage) {
  const std::string mots[] = {"",          "'",          "''\"",    "a\\b",      "\"$(rm -rf /)\"",
                              "tab\tnl\n", "x' y \"z\"", "\\\\'\\", "~/dossier", "a\0b"s};
  for (const auto& mot : mots) {
    const auto decoupage = decouper_mots(citer_mot(mot));
    EXPECT_FALSE(decoupage.erreur) << mot;
    EXPECT_EQ(decoupage.mots, std::vector<std::string>{mot}) << mot;
  }
}

TEST(MotsShell, LignesEnormes) {
  const std::string mot(100000, 'a');
  EXPECT_EQ(decouper_mots("ls " + mot).mots.back(), mot);
  EXPECT_EQ(decouper_mots(std::string(100000, '\\')).mots,
            std::vector<std::string>{std::string(50000, '\\')});
  EXPECT_EQ(decouper_mots(std::string(100001, '\'')).erreur, std::string(ERREUR_GUILLEMET));
  EXPECT_EQ(decouper_mots(std::string(100000, ' ')).mots, std::vector<std::string>{});
}

}  // namespace
}  // namespace velquin::support
