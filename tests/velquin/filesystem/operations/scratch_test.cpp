#include "velquin/filesystem/operations/scratch.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "commun/aides_tests.hpp"

namespace velquin::filesystem {
namespace {

namespace fs = std::filesystem;

TEST(Scratch, CheminsDansLaZone) {
  tests::DossierTemporaire temp;
  const fs::path& ws = temp.chemin();
  const struct {
    std::string chemin;
    bool sans_workspace;
    bool avec_workspace;
  } cas[] = {
      {".velquin/scratch/x.py", true, true},
      {"src/main.py", false, false},
      {".velquin/index/fts.sqlite", true, false},
      {"notes/.velquin/scratchpad.txt", true, true},  // holds the scratch text
      {".velquin\\scratch\\y.sh", true, true},
      {(ws / ".velquin/scratch").string(), true, true},
      {"sous/../.velquin/scratch/z", true, true},
      {"", false, false},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(filesystem::operations::est_chemin_scratch(c.chemin), c.sans_workspace) << c.chemin;
    EXPECT_EQ(filesystem::operations::est_chemin_scratch(c.chemin, ws), c.avec_workspace) << c.chemin;
  }
}

TEST(Scratch, PreparerPuisVider) {
  tests::DossierTemporaire temp, ailleurs;
  const fs::path& ws = temp.chemin();
  EXPECT_EQ(filesystem::operations::nettoyer_scratch(ws), 0u);
  const fs::path zone = filesystem::operations::preparer_scratch(ws);
  EXPECT_EQ(zone, ws / ".velquin" / "scratch");
  tests::ecrire(zone / "a.py", "a");
  tests::ecrire(zone / "b.txt", "b");
  tests::ecrire(zone / "d" / "e" / "f", "f");
  tests::ecrire(ailleurs.chemin() / "garde", "x");
  fs::create_directory_symlink(ailleurs.chemin(), zone / "lien");
  EXPECT_EQ(filesystem::operations::nettoyer_scratch(ws), 4u);
  EXPECT_TRUE(fs::is_empty(zone));
  EXPECT_EQ(tests::lire(ailleurs.chemin() / "garde"), "x");       // the link's target is left alone
  EXPECT_EQ(filesystem::operations::preparer_scratch(ws), zone);  // preparing again is harmless
}

// A cloned repository, or a command of the model, may put a link where the zone lives: emptying it
// must not empty the folder the link points to, and preparing it must not create anything there.
TEST(Scratch, LienALaPlaceDeLaZoneOuDeVelquin) {
  for (const char* lien : {".velquin", ".velquin/scratch"}) {
    tests::DossierTemporaire temp, ailleurs;
    const fs::path& ws = temp.chemin();
    tests::ecrire(ailleurs.chemin() / "precieux.txt", "x");
    tests::ecrire(ailleurs.chemin() / "scratch/precieux.txt", "x");
    fs::create_directories((ws / lien).parent_path());
    fs::create_directory_symlink(ailleurs.chemin(), ws / lien);
    EXPECT_THROW(filesystem::operations::preparer_scratch(ws), fs::filesystem_error) << lien;
    EXPECT_EQ(filesystem::operations::nettoyer_scratch(ws), 0u) << lien;
    EXPECT_EQ(tests::lire(ailleurs.chemin() / "precieux.txt"), "x") << lien;
    EXPECT_EQ(tests::lire(ailleurs.chemin() / "scratch/precieux.txt"), "x") << lien;
    EXPECT_FALSE(fs::exists(ailleurs.chemin() / "scratch/scratch")) << lien;
  }
}

}  // namespace
}  // namespace velquin::filesystem
