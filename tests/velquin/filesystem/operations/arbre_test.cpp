/*
 * Checks the text drawing that explore_tree makes of a folder, and the JSON object around it. Each
 * test builds real files in its own temporary folder, passes a base path for the root to be
 * resolved against, and compares the drawing whole or by its line count and last line. The limits
 * go in as JSON values, so wrong types are tried too.
 */
#include "velquin/filesystem/operations/arbre.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "commun/aides_tests.hpp"

namespace velquin::filesystem::operations {
namespace {

namespace fs = std::filesystem;
using support::Json;

using tests::ecrire;

TEST(Arbre, ExempleDessineExactement) {
  tests::DossierTemporaire temp;
  // Made canonical because "root" is compared as text, and the temporary folder may itself be
  // reached through a link.
  const fs::path proj = fs::canonical(temp.chemin()) / "proj";
  // The .git and node_modules files are there to be left out of the drawing.
  for (const char* nom : {"README.md", "src/util.c", "src/main.c", ".git/HEAD", "node_modules/x.js"})
    ecrire(proj / nom);
  const Json attendu = {{"root", proj.string()},
                        {"tree",
                         "proj/\n"
                         "├── src/\n"
                         "│   ├── main.c\n"
                         "│   └── util.c\n"
                         "└── README.md"},
                        {"truncated", false}};
  EXPECT_EQ(explore_tree("proj", 5, 250, proj.parent_path()), attendu);
}

// Folders first (a link to one too, drawn like a file and not entered), then by lower-case name.
TEST(Arbre, OrdreLiensEtProfondeur) {
  tests::DossierTemporaire temp;
  const fs::path racine = fs::canonical(temp.chemin());
  for (const char* nom : {"b.txt", "A.txt", "z/y/x/w.txt", "Cible/c.txt"}) ecrire(racine / "r" / nom);
  fs::create_directory_symlink(racine / "r/Cible", racine / "r/lien");
  // Depth 0 lists the root's entries without opening them; depth 1 opens one level, so z/ shows y/
  // closed. "abc" falls back to a default deep enough to reach w.txt, three folders down.
  const struct {
    Json profondeur;
    std::string arbre;
  } cas[] = {
      {0, "r/\n├── Cible/\n├── lien\n├── z/\n├── A.txt\n└── b.txt"},
      {1, "r/\n├── Cible/\n│   └── c.txt\n├── lien\n├── z/\n│   └── y/\n├── A.txt\n└── b.txt"},
      {"abc",
       "r/\n├── Cible/\n│   └── c.txt\n├── lien\n├── z/\n│   └── y/\n│       └── x/\n│           └── w.txt\n"
       "├── A.txt\n└── b.txt"},
  };
  for (const auto& [profondeur, arbre] : cas) {
    EXPECT_EQ(explore_tree("r", profondeur, 250, racine)["tree"], arbre) << profondeur;
  }
}

TEST(Arbre, LignesBornees) {
  tests::DossierTemporaire temp;
  // Three digits throughout, so name order is number order: ten lines are the root, then f100 to
  // f108.
  for (int i = 0; i < 300; ++i) ecrire(temp.chemin() / ("f" + std::to_string(100 + i)));
  const struct {
    Json max_entries;
    std::size_t lignes;
    std::string derniere;
    bool tronque;
  } cas[] = {
      {250, 250, "└── f348", true},    // the root line counts: 249 children
      {"x", 250, "└── f348", true},    // not an integer: the default
      {3, 10, "└── f108", true},       // bounded to 10
      {1000, 301, "└── f399", false},  // bounded to 400
  };
  for (const auto& [max_entries, lignes, derniere, tronque] : cas) {
    const Json resultat = explore_tree("", 5, max_entries, temp.chemin());
    const std::string arbre = resultat["tree"];
    // The drawing does not end with a newline, hence the one added.
    EXPECT_EQ(std::count(arbre.begin(), arbre.end(), '\n') + 1, lignes) << max_entries;
    EXPECT_EQ(arbre.substr(arbre.rfind('\n') + 1), derniere) << max_entries;
    EXPECT_EQ(resultat["truncated"], tronque) << max_entries;
  }
}

TEST(Arbre, ErreurEtNomNonUtf8) {
  tests::DossierTemporaire temp;
  const fs::path base = fs::canonical(temp.chemin());
  ecrire(base / "f.txt");
  ecrire(base / "d" / "x\xff");
  // A path that exists but is a file gets the error of a missing folder.
  EXPECT_EQ(explore_tree("f.txt", 5, 250, base),
            Json({{"error", "répertoire introuvable: " + (base / "f.txt").string()}}));
  EXPECT_EQ(explore_tree("d", 5, 250, base)["tree"], "d/\n└── x\uFFFD");
}

}  // namespace
}  // namespace velquin::filesystem::operations
