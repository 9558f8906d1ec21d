#include "velquin/cli/palette/chemins.hpp"

#include <gtest/gtest.h>

#include "commun/aides_tests.hpp"

namespace velquin::cli::palette {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::VariableTemporaire;

// 30 folders and 30 files in mixed case, one hidden of each: 50 shown, folders first, by name
// whatever the case.
TEST(Chemins, CinquanteAuPlusDossiersDAbord) {
  const DossierTemporaire dossier;
  const fs::path& ws = dossier.chemin();
  for (int i = 0; i < 30; ++i) {
    fs::create_directory(ws / ((i % 2 ? "D" : "d") + std::to_string(10 + i)));
    tests::ecrire(ws / ((i % 2 ? "F" : "f") + std::to_string(10 + i)));
  }
  fs::create_directory(ws / ".cache");
  tests::ecrire(ws / ".env");
  const auto chemins = complete_paths("", ws);
  ASSERT_EQ(chemins.size(), 50u);
  EXPECT_EQ(chemins[0], "d10/");
  EXPECT_EQ(chemins[1], "D11/");
  EXPECT_EQ(chemins[29], "D39/");
  EXPECT_EQ(chemins[30], "f10");
  EXPECT_EQ(complete_paths(".", ws), (std::vector<std::string>{".cache/", ".env"}));
  EXPECT_EQ(complete_paths("D1", ws, true).size(), 5u);
  EXPECT_EQ(complete_paths("d1", ws, true).size(), 5u);  // the prefix is case-sensitive
}

// Where a fragment points: under the workspace (shown relative), outside it or absolute (shown in
// full), in the home folder; a folder that does not exist gives nothing.
TEST(Chemins, FormesDuFragment) {
  const DossierTemporaire maison, dossier;
  const VariableTemporaire home("HOME", maison.chemin().string());
  const fs::path ws = dossier.chemin() / "ws";
  fs::create_directories(ws / "src/lib");
  tests::ecrire(ws / "src/main.c");
  fs::create_directory(maison.chemin() / "projets");
  fs::create_directory_symlink(ws / "src", ws / "lien");
  const std::string m = maison.chemin().string();
  struct Cas {
    std::string fragment;
    std::vector<std::string> attendus;
  };
  const std::vector<Cas> cas = {
      {"src/", {"src/lib/", "src/main.c"}},
      {"src/m", {"src/main.c"}},
      {"li", {"lien/"}},
      {"../w", {(dossier.chemin() / "ws").string() + "/"}},
      {"~/pro", {m + "/projets/"}},
      {"~/", {m + "/projets/"}},
      {"~", {m + "/"}},
      {ws.string() + "/s", {ws.string() + "/src/"}},
      {"absent/", {}},
      {"/nulle-part-velquin/x", {}},
  };
  for (const auto& c : cas) EXPECT_EQ(complete_paths(c.fragment, ws), c.attendus) << c.fragment;
  EXPECT_TRUE(entry_is_dir(ws / "lien"));
  EXPECT_FALSE(entry_is_dir(ws / "src/main.c"));
  EXPECT_FALSE(entry_is_dir(ws / "absent"));
}

}  // namespace
}  // namespace velquin::cli::palette
