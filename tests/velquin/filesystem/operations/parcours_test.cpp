/*
 * Checks the helpers behind a file walk: reading suffixes, extension filters and integer
 * arguments, judging which paths to skip, walking a tree, telling text from binary and cutting
 * text into lines. The pure functions are driven by tables of input and expected value; the others
 * work on files written to a temporary folder. The pieces meet in IterFiles, where a filter from
 * parse_extensions is passed to iter_files and skipped folders show up as absent files.
 */
#include "velquin/filesystem/operations/parcours.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "commun/aides_tests.hpp"

namespace velquin::filesystem::operations {
namespace {

namespace fs = std::filesystem;
using support::Json;
using Lignes = std::vector<std::string>;

using tests::ecrire;

TEST(Suffixe, DernierPointHorsPremierEtDernier) {
  // A dot counts only when a character of the last component stands on each side of it: .env and
  // name. have no suffix, while ..double has one from its second dot. The result is lowercased, so
  // a.tar.GZ gives .gz.
  const std::pair<const char*, const char*> cas[] = {
      {".env", ""},
      {"config.prod.env", ".env"},
      {"a.tar.GZ", ".gz"},
      {"name.", ""},
      {"Makefile", ""},
      {"dir.d/fichier", ""},
      {"x/.bashrc", ""},
      {"src/Main.CPP", ".cpp"},
      {"..double", ".double"},
  };
  for (const auto& [nom, attendu] : cas) EXPECT_EQ(suffixe(nom), attendu) << nom;
}

TEST(ParseExtensions, TexteListeOuRien) {
  using Ensemble = std::set<std::string>;
  const struct {
    Json brut;
    // nullopt means no filtering; blanks and lone commas give it rather than an empty set. List
    // items are split at commas too, then trimmed, lowercased and given a dot: " .Rs " becomes
    // .rs.
    FiltreExtensions attendu;
  } cas[] = {
      {"Py, .MD,,", Ensemble{".py", ".md"}},
      {Json::array({"py", "md"}), Ensemble{".py", ".md"}},
      {Json::array({" .Rs ", "toml,txt"}), Ensemble{".rs", ".toml", ".txt"}},
      {"json", Ensemble{".json"}},
      {"  ", std::nullopt},
      {"", std::nullopt},
      {" , ,", std::nullopt},
      {nullptr, std::nullopt},
      {Json::array(), std::nullopt},
  };
  for (const auto& [brut, attendu] : cas) EXPECT_EQ(parse_extensions(brut), attendu) << brut.dump();
}

TEST(ClampInt, ConversionPuisBornes) {
  const struct {
    Json brut;
    // The call passes default 5 and bounds 0 to 8. Text that is not an integer gives 5, but an
    // integer too large for the type goes to the nearer bound, 8 or 0. Numbers are cut toward
    // zero, so 3.9 gives 3 while the text "2.5" gives 5. Single underscores between digits are
    // accepted: "1_000" is 1000, then 8.
    long attendu;
  } cas[] = {
      {"7", 7},
      {"abc", 5},
      {99, 8},
      {-3, 0},
      {"2.5", 5},
      {true, 1},
      {false, 0},
      {3.9, 3},
      {-3.9, 0},
      {-0.9, 0},
      {" +4 ", 4},
      {"\t-2\n", 0},
      {"1_000", 8},
      {"+0_7", 7},
      {"1__0", 5},
      {"_1", 5},
      {"1_", 5},
      {"+", 5},
      {"- 4", 5},
      {"", 5},
      {"0x10", 5},
      {nullptr, 5},
      {Json::object(), 5},
      {Json::array({3}), 5},
      {"99999999999999999999999", 8},
      {"-99999999999999999999999", 0},
      {1e300, 8},
      {Json(18446744073709551615ULL), 8},
  };
  // The largest unsigned 64-bit number must give 8: wrapped into a signed long it would be -1 and
  // clamp to 0.
  for (const auto& [brut, attendu] : cas) EXPECT_EQ(clamp_int(brut, 5, 0, 8), attendu) << brut.dump();
}

TEST(CachesEtIgnores, ComposantsDuCheminDonne) {
  const struct {
    const char* chemin;
    // cache is true when a component starts with a dot, . and .. aside; saute adds folder names
    // such as build. Names match whole and by case, so builder and Build pass.
    bool cache, saute;
  } cas[] = {
      {"src/.cache/a.txt", true, true},
      {"./a.txt", false, false},
      {"../a.txt", false, false},
      {"a/..", false, false},
      {".env", true, true},
      {"node_modules/x.js", false, true},
      {"a/build/b.o", false, true},
      {"builder/x", false, false},
      {"dist", false, true},
      {"src/main.cpp", false, false},
      {"/abs/.git/config", true, true},
      {"Build/x", false, false},
  };
  for (const auto& [chemin, cache, saute] : cas) {
    EXPECT_EQ(detail::is_hidden(chemin), cache) << chemin;
    EXPECT_EQ(skip_dir(chemin), saute) << chemin;
  }
}

TEST(SafeIsDir, LiensSuivisErreursFausses) {
  tests::DossierTemporaire temp;
  const fs::path& d = temp.chemin();
  ecrire(d / "f", "x");
  fs::create_directory_symlink(d, d / "lien");
  fs::create_symlink(d / "absent", d / "casse");
  EXPECT_TRUE(safe_is_dir(d));
  EXPECT_TRUE(safe_is_dir(d / "lien"));
  EXPECT_FALSE(safe_is_dir(d / "f"));
  EXPECT_FALSE(safe_is_dir(d / "absent"));
  EXPECT_FALSE(safe_is_dir(d / "casse"));
  EXPECT_FALSE(safe_is_dir(d / "f" / "sous"));  // ENOTDIR
}

// A small workspace with everything the walk must leave out.
class IterFiles : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"a.txt", "b.py", "src/c.py", "src/deep/d.MD", "node_modules/x.js", ".git/config",
                          "src/.cache/h.txt", ".env", "build/o.txt", "lib/build/p.txt", "src/dist/q.py"}) {
      ecrire(racine() / f, "x");
    }
    // If this link were entered, src/c.py would be found a second time as lien_dossier/c.py.
    fs::create_directory_symlink(racine() / "src", racine() / "lien_dossier");
    fs::create_symlink(racine() / "a.txt", racine() / "lien_fichier.txt");
    fs::create_symlink(racine() / "absent", racine() / "casse.txt");
  }

  fs::path racine() const { return temp.chemin() / "ws"; }

  static Lignes relatifs(const fs::path& r, long max_depth, const FiltreExtensions& filtre = std::nullopt) {
    Lignes vus;
    iter_files(r, max_depth, filtre, [&](const fs::path& f) {
      vus.push_back(f.lexically_relative(r).string());
      return true;
    });
    // Directory iteration has no specified order, so the expected lists can only be compared once
    // sorted.
    std::sort(vus.begin(), vus.end());
    return vus;
  }

  tests::DossierTemporaire temp;
};

TEST_F(IterFiles, ProfondeurEtElagage) {
  const struct {
    // Files directly in the root are at depth 1, src/c.py at 2 and src/deep/d.MD at 3; zero or
    // less visits nothing.
    long max_depth;
    Lignes attendu;
  } cas[] = {
      {0, {}},
      {-1, {}},
      {1, {"a.txt", "b.py", "lien_fichier.txt"}},
      {2, {"a.txt", "b.py", "lien_fichier.txt", "src/c.py"}},
      {25, {"a.txt", "b.py", "lien_fichier.txt", "src/c.py", "src/deep/d.MD"}},
  };
  for (const auto& [max_depth, attendu] : cas) EXPECT_EQ(relatifs(racine(), max_depth), attendu) << max_depth;
}

TEST_F(IterFiles, FiltreExtensions) {
  EXPECT_EQ(relatifs(racine(), 25, parse_extensions("py,md")), (Lignes{"b.py", "src/c.py", "src/deep/d.MD"}));
  EXPECT_EQ(relatifs(racine(), 25, parse_extensions("rs")), Lignes{});
}

// A workspace under ~/.config or in a folder named build must still be walked.
TEST_F(IterFiles, AncetresDeLaRacineNonTestes) {
  for (const char* dessus : {".config/ws", "build/ws"}) {
    const fs::path r = temp.chemin() / dessus;
    ecrire(r / "f.txt", "x");
    EXPECT_EQ(relatifs(r, 5), Lignes{"f.txt"}) << dessus;
  }
}

TEST_F(IterFiles, ArretDemandeEtRacineNonDossier) {
  int appels = 0;
  // The callback returns true on the first call and false on the second. Five files could be
  // visited, so a count of 2 shows that false ends the walk.
  iter_files(racine(), 25, std::nullopt, [&](const fs::path&) { return ++appels < 2; });
  EXPECT_EQ(appels, 2);
  EXPECT_EQ(relatifs(racine() / "a.txt", 25), Lignes{});
  EXPECT_EQ(relatifs(racine() / "absent", 25), Lignes{});
}

TEST(LooksText, SuffixeOuAbsenceDOctetNul) {
  tests::DossierTemporaire temp;
  const fs::path& d = temp.chemin();
  // Built by length because a "\0" literal converted to std::string would stop at the terminator
  // and be empty.
  const std::string nul(1, '\0');
  const struct {
    const char* nom;
    std::string contenu;
    // Unless the suffix already says text, a NUL is sought in the first 4096 bytes: at index 4095
    // it makes the file binary, at 4096 it goes unseen.
    bool texte;
  } cas[] = {
      {"image.png", "PNG" + nul + "data", false},
      {"Makefile", "all:\n\tcc x.c\n", true},
      {"vide", "", true},
      {"binaire.TXT", "a" + nul, true},  // a text suffix is not read
      {"nul_lointain", std::string(4096, 'a') + nul, true},
      {"nul_au_bord", std::string(4095, 'a') + nul, false},
  };
  for (const auto& [nom, contenu, texte] : cas) {
    ecrire(d / nom, contenu);
    EXPECT_EQ(detail::looks_text(d / nom), texte) << nom;
  }
  EXPECT_FALSE(detail::looks_text(d / "absent"));
  EXPECT_FALSE(detail::looks_text(d));
}

TEST(DecouperLignes, FinsDeLigneUnicode) {
  const struct {
    // Some literals are split because a hex escape swallows the hex digits after it: \x1d followed
    // directly by cinq would take the c.
    std::string texte;
    // A final break opens no further line, so "a\nb\n" gives two and "" none. CRLF is one break,
    // hence "a\r\r\nb" is a CR then a CRLF with an empty line between. \x1f is not a break, a
    // leading byte order mark is kept, and invalid bytes become U+FFFD.
    Lignes attendu;
  } cas[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\n", {"a", ""}},
      {"\n", {""}},
      {"", {}},
      {"sans fin", {"sans fin"}},
      {"un\fdeux\vtrois\x1c"
       "quatre\x1d"
       "cinq\x1e"
       "six",
       {"un", "deux", "trois", "quatre", "cinq", "six"}},
      {"a\u0085b\u2028c\u2029d\u2029", {"a", "b", "c", "d"}},
      {"\xEF\xBB\xBFtitre\n", {"\uFEFFtitre"}},
      {"d\xE9j\xE0\nok\xC2", {"d\uFFFDj\uFFFD", "ok\uFFFD"}},
      {"\xE2\x80\nx\xE2\x80\xA8", {"\uFFFD", "x"}},  // a cut sequence before LF, then U+2028 at the end
      {"tab\tet\x1f"
       "unit\xC2\xA0",
       {"tab\tet\x1f"
        "unit\u00A0"}},
  };
  for (const auto& [texte, attendu] : cas)
    EXPECT_EQ(decouper_lignes(texte), attendu) << testing::PrintToString(texte);
}

TEST(ReadLines, FichierEntierOuErreurSysteme) {
  tests::DossierTemporaire temp;
  const fs::path f = temp.chemin() / "f.txt";
  ecrire(f,
         "\xEF\xBB\xBFun\r\ndeux\x0c"
         "trois\r\n" +
             std::string(100000, 'x'));
  const Lignes lignes = read_lines(f);
  ASSERT_EQ(lignes.size(), 4u);
  EXPECT_EQ(lignes[0], "\uFEFFun");
  EXPECT_EQ(lignes[2], "trois");
  EXPECT_EQ(lignes[3].size(), 100000u);

  // On Linux a folder can be opened read-only and fails with EISDIR only when read, so a failed
  // read must be reported as well as a failed open.
  const std::pair<fs::path, int> erreurs[] = {{temp.chemin() / "absent", ENOENT}, {temp.chemin(), EISDIR}};
  for (const auto& [chemin, code] : erreurs) {
    try {
      read_lines(chemin);
      ADD_FAILURE() << chemin;
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), code) << chemin;
    }
  }
}

}  // namespace
}  // namespace velquin::filesystem::operations
