/*
 * Checks the JSON mkdir answers when the target is already there, is new, lacks its parent or runs
 * into a file. Rows compare the whole object, so an extra key fails too, and successful answers
 * are then checked against the disk.
 */
#include "velquin/filesystem/operations/creer_dossier.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "commun/aides_tests.hpp"

namespace velquin::filesystem::operations {
namespace {

namespace fs = std::filesystem;
using support::Json;

TEST(Mkdir, ExistantCreeOuRefuse) {
  tests::DossierTemporaire temp;
  const fs::path base = fs::canonical(temp.chemin());
  fs::create_directory(base / "deja");
  std::ofstream(base / "fichier") << "x";
  const struct {
    std::string chemin;
    bool parents;
    Json attendu;
  } cas[] = {
      {"deja", true, {{"path", (base / "deja").string()}, {"created", false}, {"existed", true}}},
      {"a/b/c", true, {{"path", (base / "a/b/c").string()}, {"created", true}, {"existed", false}}},
      {"seul", false, {{"path", (base / "seul").string()}, {"created", true}, {"existed", false}}},
      {"fichier", true, {{"error", "existe déjà (fichier): " + (base / "fichier").string()}}},
      {"manque/x", false, {{"error", "No such file or directory: " + (base / "manque/x").string()}}},
      {"fichier/x", true, {{"error", "Not a directory: " + (base / "fichier/x").string()}}},
  };
  for (const auto& [chemin, parents, attendu] : cas) {
    EXPECT_EQ(mkdir(chemin, parents, base), attendu) << chemin;
    // The key is present in both kinds of successful answer, even with the value false, so its
    // presence separates them from the error rows.
    if (attendu.contains("created")) {
      EXPECT_TRUE(fs::is_directory(base / chemin)) << chemin;
    }
  }
  // A refusal without parents must not leave the first half of the path behind.
  EXPECT_FALSE(fs::exists(base / "manque"));
}

}  // namespace
}  // namespace velquin::filesystem::operations
