#include "velquin/livraison/installation.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "commun/aides_tests.hpp"
#include "velquin/livraison/erreur.hpp"

namespace velquin::livraison {
namespace {

namespace fs = std::filesystem;

std::size_t nombre_de_fichiers(const fs::path& dossier) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dossier), fs::directory_iterator()));
}

TEST(InstallerBinaire, RemplaceEnUneFoisAvecLesDroitsDUnProgramme) {
  const tests::DossierTemporaire dossier;
  const fs::path destination = dossier.chemin() / "bin" / "velquin";
  tests::ecrire(destination, "ancien");
  ASSERT_EQ(::chmod(destination.c_str(), 0700), 0);
  // A leftover of an interrupted update, as a link to a file it must not write through.
  tests::ecrire(dossier.chemin() / "ailleurs", "à garder");
  fs::create_symlink(dossier.chemin() / "ailleurs", destination.string() + ".nouveau");
  struct stat avant {};
  ASSERT_EQ(::stat(destination.c_str(), &avant), 0);

  installer_binaire("nouveau programme", destination);

  struct stat apres {};
  ASSERT_EQ(::stat(destination.c_str(), &apres), 0);
  EXPECT_EQ(tests::lire(destination), "nouveau programme");
  EXPECT_EQ(apres.st_mode & 07777, 0755u);
  EXPECT_NE(apres.st_ino, avant.st_ino);  // a new file renamed over it, not a rewrite in place
  EXPECT_EQ(tests::lire(dossier.chemin() / "ailleurs"), "à garder");
  EXPECT_EQ(nombre_de_fichiers(destination.parent_path()), 1u);

  const fs::path neuf = dossier.chemin() / "pas" / "encore" / "velquin";
  installer_binaire("premier", neuf);
  EXPECT_EQ(tests::lire(neuf), "premier");
}

TEST(InstallerBinaire, EchecSansResteNiDegat) {
  const tests::DossierTemporaire dossier;
  // A folder in the way: the rename cannot put a file there.
  const fs::path destination = dossier.chemin() / "velquin";
  tests::ecrire(destination / "dedans", "x");
  try {
    installer_binaire("nouveau", destination);
    FAIL() << "installé par-dessus un dossier";
  } catch (const LivraisonError& erreur) {
    EXPECT_STREQ(erreur.what(), REMPLACEMENT_IMPOSSIBLE);
  }
  EXPECT_EQ(tests::lire(destination / "dedans"), "x");
  EXPECT_FALSE(fs::exists(destination.string() + ".nouveau"));
  EXPECT_EQ(nombre_de_fichiers(dossier.chemin()), 1u);
}

}  // namespace
}  // namespace velquin::livraison
