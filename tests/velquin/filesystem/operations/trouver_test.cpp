/*
 * Checks the search for files by name at two levels: MotifNom alone, against a table of patterns
 * and names, then find_paths on small trees written to a temporary folder. The fixture builds its
 * tree again for each test and gives two files a known modification time, so that whole JSON
 * answers can be compared. find_paths gets the workspace as its last argument and reports a
 * missing root as an "error" object in its result, not as an exception.
 */
#include "velquin/filesystem/operations/trouver.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "commun/aides_tests.hpp"

namespace velquin::filesystem::operations {
namespace {

namespace fs = std::filesystem;
using support::Json;

using tests::ecrire;

// utimensat takes the access time, then the modification time; both get the same value here. The
// flag 0 makes it follow symbolic links, so this helper cannot date a link itself.
void dater(const fs::path& chemin, time_t secondes, long nanosecondes) {
  const timespec temps[2] = {{secondes, nanosecondes}, {secondes, nanosecondes}};
  ASSERT_EQ(::utimensat(AT_FDCWD, chemin.c_str(), temps, 0), 0);
}

// Matching must be able to go back to an earlier star. With "*a*b" on "xxaybzb", stopping at the
// first "b" leaves "zb" unread, so the second star has to stretch to the last "b". The backslash
// is an ordinary character: "a\\*" is an "a", a backslash and then a star.
TEST(MotifNom, JokersEnsemblesEtCasse) {
  const struct {
    const char* motif;
    const char* nom;
    bool attendu;
  } cas[] = {
      // Stars and question marks
      {"*.py", "a.py", true},
      {"*.PY", "a.py", false},  // case-sensitive
      {"", "a.py", false},
      {"*", "a.py", true},
      {"a*", "a", true},
      {"**b", "b", true},
      {"*a*b", "xxaybzb", true},
      {"*a*b", "xxaybzc", false},
      {"?.py", "é.py", true},  // one code point, two bytes
      {"?.py", "\xff.py", true},
      {"??", "é", false},
      // Sets
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[z-a]x", "zx", false},  // an empty range holds nothing
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[!]]", "]", false},
      {"[^a]", "^", true},  // "^" does not negate
      {"[^a]", "b", false},
      {"[éa]", "é", true},
      // Ordinary characters
      {"[", "[", true},
      {"[a", "[a", true},
      {"a\\b", "a\\b", true},
      {"a\\*", "a\\xyz", true},
      {"[[:alpha:]]", "a]", true},  // no classes: the set "[:alph" then "]"
  };
  for (const auto& [motif, nom, attendu] : cas)
    EXPECT_EQ(MotifNom(motif).correspond(nom), attendu) << motif << " ~ " << nom;
}

class Trouver : public ::testing::Test {
 protected:
  // The two files under .cache and build match "*" but are absent from the lists expected in
  // FiltresEtLimites: the walk leaves those folders out. The upper-case .PY shows where case
  // counts.
  void SetUp() override {
    ecrire(base_ / "a.py", "print()\n");
    ecrire(base_ / "src/b.PY", "x");
    ecrire(base_ / "src/c.md", "");
    ecrire(base_ / ".cache/d.py", "");
    ecrire(base_ / "build/e.py", "");
    // One date has a fraction and the other has none, because the output prints six decimals only
    // in the first case: 250000000 ns becomes ".250000".
    dater(base_ / "a.py", 1714566896, 250000000);
    dater(base_ / "src/b.PY", 1714566896, 0);
  }

  // Sorting makes the comparisons independent of the order in which the folders are walked.
  std::vector<std::string> chemins(const Json& resultat) const {
    std::vector<std::string> liste;
    for (const Json& match : resultat["matches"])
      liste.push_back(fs::path(match["path"].get<std::string>()).lexically_relative(base_));
    std::sort(liste.begin(), liste.end());
    return liste;
  }

  // temp_ must stay declared before base_: members are initialized in that order, and base_ reads
  // the folder's path. The canonical form matters because lexically_relative compares text without
  // resolving links.
  tests::DossierTemporaire temp_;
  fs::path base_ = fs::canonical(temp_.chemin());
};

TEST_F(Trouver, ResultatComplet) {
  // Comparing the whole object also catches an extra key: "query" repeats only the options that
  // were given. The size is the 8 bytes of "print()\n".
  const Json attendu = {{"root", base_.string()},
                        {"query", {{"name_pattern", "a*"}, {"extensions", "py"}}},
                        {"count", 1},
                        {"truncated", false},
                        {"matches",
                         {{{"path", (base_ / "a.py").string()},
                           {"size_bytes", 8},
                           {"modified", "2024-05-01T12:34:56.250000+00:00"}}}}};
  EXPECT_EQ(find_paths(".", "a*", {.extensions = "py"}, base_), attendu);
  EXPECT_EQ(find_paths("src", "b*", {}, base_)["matches"][0]["modified"], "2024-05-01T12:34:56+00:00");
}

// A link to a file outside the workspace tells nothing of that file: size and date are the link's.
TEST(TrouverLiens, TailleEtDateDuLienPasDeSaCible) {
  tests::DossierTemporaire temp, autre;
  const fs::path ws = fs::canonical(temp.chemin());
  const fs::path cible = fs::canonical(autre.chemin()) / "gros.txt";
  ecrire(cible, std::string(5000, 'x'));
  dater(cible, 978307200, 0);  // 2001-01-01
  fs::create_symlink(cible, ws / "lien.txt");
  // Dated directly with AT_SYMLINK_NOFOLLOW, since dater would change the target and undo its 2001
  // date.
  const timespec temps[2] = {{1714566896, 0}, {1714566896, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (ws / "lien.txt").c_str(), temps, AT_SYMLINK_NOFOLLOW), 0);
  // The size of a symbolic link is the length of the path it stores, far from the target's 5000
  // bytes.
  const Json attendu = {{"path", (ws / "lien.txt").string()},
                        {"size_bytes", cible.string().size()},
                        {"modified", "2024-05-01T12:34:56+00:00"}};
  EXPECT_EQ(find_paths(".", "lien*", {}, ws)["matches"], Json::array({attendu}));
}

// "truncated" means that the cap was reached, not that something was left out: three files match,
// so a cap of 3 gives true and a cap of 4 gives false. Extensions ignore case, while the pattern
// "*.py" does not take b.PY.
TEST_F(Trouver, FiltresEtLimites) {
  using Liste = std::vector<std::string>;
  const struct {
    const char* racine;
    const char* motif;
    OptionsFind options;
    Liste attendus;
    bool tronque;
  } cas[] = {
      {".", "*", {}, {"a.py", "src/b.PY", "src/c.md"}, false},
      {".", "*", {.extensions = Json::array({"PY"})}, {"a.py", "src/b.PY"}, false},
      {".", "*.py", {}, {"a.py"}, false},
      {".", "*", {.max_depth = 1}, {"a.py"}, false},
      {".", "*", {.max_results = 3}, {"a.py", "src/b.PY", "src/c.md"}, true},  // exactly the cap
      {".", "*", {.max_results = 4}, {"a.py", "src/b.PY", "src/c.md"}, false},
      {".", "", {}, {}, false},
      {"a.py", "*", {}, {}, false},  // a file as root: nothing, no error
  };
  for (const auto& [racine, motif, options, attendus, tronque] : cas) {
    const Json resultat = find_paths(racine, motif, options, base_);
    EXPECT_EQ(chemins(resultat), attendus) << racine << " " << motif;
    EXPECT_EQ(resultat["count"], attendus.size()) << racine << " " << motif;
    EXPECT_EQ(resultat["truncated"], tronque) << racine << " " << motif;
  }
  // Only the count and the flag are checked, not which two files were kept.
  const Json coupe = find_paths(".", "*", {.max_results = 2}, base_);
  EXPECT_EQ(coupe["count"], 2);
  EXPECT_TRUE(coupe["truncated"]);
}

TEST_F(Trouver, RacineIntrouvable) {
  EXPECT_EQ(find_paths("absent", "*", {}, base_),
            Json({{"error", "racine introuvable: " + (base_ / "absent").string()}}));
}

}  // namespace
}  // namespace velquin::filesystem::operations
