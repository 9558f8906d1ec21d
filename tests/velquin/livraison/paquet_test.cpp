/*
 * Packs a small shell script for a Unix and a Windows target, then reads the archive and its
 * checksum file back from disk. The same output folder serves both targets, and the tar listing
 * after the loop depends on the Linux archive written there.
 */
#include "velquin/livraison/paquet.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "commun/aides_tests.hpp"
#include "velquin/livraison/erreur.hpp"
#include "velquin/livraison/extraction.hpp"
#include "velquin/support/empreinte.hpp"

namespace velquin::livraison {
namespace {

namespace fs = std::filesystem;

const std::string PROGRAMME_PAQUET = "#!/bin/sh\necho velquin\n";

TEST(Empaqueter, ArchivesRelues) {
  const tests::DossierTemporaire dossier;
  const fs::path programme = dossier.chemin() / "construit" / "velquin";
  tests::ecrire(programme, PROGRAMME_PAQUET);
  // 0751 is set with chmod, which the umask does not alter, so the bits are known exactly: 7, 5
  // and 1 give the "rwxr-x--x" expected from tar below.
  ASSERT_EQ(::chmod(programme.c_str(), 0751), 0);
  for (const char* cible : {"linux-x64", "windows-arm64"}) {
    SCOPED_TRACE(cible);
    const Paquet paquet = empaqueter(programme, "1.4.0", cible, dossier.chemin() / "sortie");
    const bool windows = std::string(cible).starts_with("windows");
    EXPECT_EQ(paquet.name, std::string("velquin-1.4.0-") + cible + (windows ? ".zip" : ".tar.gz"));
    EXPECT_EQ(paquet.path, dossier.chemin() / "sortie" / paquet.name);
    const std::string archive = tests::lire(paquet.path);
    // The digest covers the compressed archive as stored, not the program inside it.
    EXPECT_EQ(paquet.sha256, support::sha256_hexa(archive));
    EXPECT_EQ(tests::lire(dossier.chemin() / "sortie" / (paquet.name + ".sha256")), paquet.sha256 + "\n");
    EXPECT_EQ(extraire_binaire(archive), PROGRAMME_PAQUET);
  }
  // The permissions travel in the tar archive: tar shows them.
  const auto liste = tests::executer_processus(
      {"tar", "-tvzf", (dossier.chemin() / "sortie" / "velquin-1.4.0-linux-x64.tar.gz").string()}, {});
  EXPECT_EQ(liste.sortie.substr(0, 10), "-rwxr-x--x") << liste.sortie;
  try {
    empaqueter(programme, "1.4.0", "freebsd-x64", dossier.chemin() / "sortie");
    FAIL() << "cible inconnue acceptée";
  } catch (const LivraisonError& erreur) {
    EXPECT_STREQ(erreur.what(), CIBLE_INCONNUE);
  }
}

}  // namespace
}  // namespace velquin::livraison
