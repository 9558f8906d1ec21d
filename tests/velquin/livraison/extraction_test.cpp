/*
 * Feeds extraire_binaire with archives built in memory, and with some made by the system's tar and
 * zip, to fix what it accepts: one regular file with the expected name at the top of the archive,
 * whose bytes come back unchanged. Every refusal must be a LivraisonError carrying the same text,
 * ARCHIVE_REFUSEE, so the name of the case in the trace is what tells one failure from another.
 */
#include "velquin/livraison/extraction.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commun/aides_tests.hpp"
#include "commun/archives_fabriquees.hpp"
#include "velquin/livraison/erreur.hpp"
#include "velquin/livraison/telechargement.hpp"

namespace velquin::livraison {
namespace {

namespace fs = std::filesystem;
using tests::EntreeZip;
using tests::fichier_tar;
using tests::MembreTar;

// The literal is cut after \x7f because a hexadecimal escape takes every hex digit that follows,
// and the "E" of "ELF" would become part of it.
const std::string PROGRAMME =
    "\x7f"
    "ELF programme de test\n";

std::string tar_gz(const std::vector<MembreTar>& membres) { return tests::gzip(tests::tar(membres)); }

// The declared size is separate from the data, so a header can announce more than the archive
// holds. The type is the tar flag: '0' a regular file, '1' a hard link, '2' a symbolic link, '3' a
// character device, '5' a folder.
MembreTar membre(const std::string& nom, char type, std::uint64_t taille, const std::string& donnees = "",
                 const std::string& lien = "") {
  return MembreTar{
      .nom = nom, .type = type, .taille = taille, .donnees = donnees, .lien = lien, .mode = 0755};
}

// FAIL returns from this helper only, so a caller's loop goes on to its next case. An exception of
// another type is not caught here and fails the test.
void attendre_refus(const std::string& archive) {
  try {
    extraire_binaire(archive);
    FAIL() << "archive acceptée";
  } catch (const LivraisonError& erreur) {
    EXPECT_STREQ(erreur.what(), ARCHIVE_REFUSEE);
  }
}

TEST(ExtraireBinaire, ArchivesHostilesRefusees) {
  // One mebibyte, 1048576 bytes. The "bombe gzip" case cuts its tar at 512 + 1048576 bytes, just
  // after the header and these zeros, although the header announces 8 GiB.
  const std::string zeros(1 << 20, '\0');
  struct Cas {
    const char* nom;
    std::string archive;
  };
  // The row with "velquin" and "./velquin" shows that both spellings count as the program, hence
  // as a duplicate. In the zip rows the Unix mode sits in the upper 16 bits of the attributes:
  // 0120777 is a symbolic link, 0100755 a regular file. The row with a false size declares 3 for
  // the 23 bytes of PROGRAMME.
  const std::vector<Cas> cas = {
      {"un second membre", tar_gz({fichier_tar("velquin", PROGRAMME), fichier_tar("README", "lisez-moi")})},
      {"deux fois le programme",
       tar_gz({fichier_tar("velquin", PROGRAMME), fichier_tar("./velquin", PROGRAMME)})},
      {"sous bin/", tar_gz({fichier_tar("bin/velquin", PROGRAMME)})},
      {"sous ..", tar_gz({fichier_tar("../velquin", PROGRAMME)})},
      {"chemin absolu", tar_gz({fichier_tar("/velquin", PROGRAMME)})},
      {".. au milieu", tar_gz({fichier_tar("./../velquin", PROGRAMME)})},
      {"barre inverse", tar_gz({fichier_tar("bin\\velquin", PROGRAMME)})},
      {"autre nom", tar_gz({fichier_tar("velquin2", PROGRAMME)})},
      {"lien symbolique", tar_gz({membre("velquin", '2', 0, "", "/bin/sh")})},
      {"lien physique", tar_gz({membre("velquin", '1', 0, "", "/bin/sh")})},
      {"périphérique", tar_gz({membre("velquin", '3', 0)})},
      {"taille nulle", tar_gz({membre("velquin", '0', 0)})},
      {"taille déclarée au-dessus de la limite",
       tar_gz({membre("velquin", '0', LIMITE_ARCHIVE + 1, PROGRAMME)})},
      {"taille plus grande que le contenu", tar_gz({membre("velquin", '0', 100000, PROGRAMME)})},
      // Eight gigabytes announced, a megabyte of zeros behind: refused on the header, never inflated.
      {"bombe gzip",
       tests::gzip(tests::tar({membre("velquin", '0', 8ULL << 30, zeros)}).substr(0, 512 + zeros.size()))},
      {"aucun fichier", tar_gz({membre("bin/", '5', 0)})},
      {"gzip qui ne contient pas un tar", tests::gzip("ceci n'est pas un tar")},
      {"ni zip ni gzip", PROGRAMME},
      {"vide", ""},
      {"des octets après PK", "PK\x03\x04 n'importe quoi"},
      {"zip : lien symbolique", tests::zip({EntreeZip{"velquin", "/bin/sh", 0120777u << 16, UINT32_MAX}})},
      {"zip : deux copies", tests::zip({EntreeZip{"velquin.exe", PROGRAMME, 0100755u << 16, UINT32_MAX},
                                        EntreeZip{"velquin.exe", PROGRAMME, 0100755u << 16, UINT32_MAX}})},
      {"zip : taille nulle", tests::zip({EntreeZip{"velquin.exe", "", 0100755u << 16, UINT32_MAX}})},
      {"zip : taille mensongère", tests::zip({EntreeZip{"velquin.exe", PROGRAMME, 0100755u << 16, 3}})},
      {"zip : sous un dossier",
       tests::zip({EntreeZip{"x/velquin.exe", PROGRAMME, 0100755u << 16, UINT32_MAX}})},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    attendre_refus(c.archive);
  }
}

TEST(ExtraireBinaire, ArchivesSainesAcceptees) {
  struct Cas {
    const char* nom;
    std::string archive;
  };
  // A folder entry beside the program is allowed, as is a leading "./"; the "aucun fichier" case
  // above is refused because a folder is all it has.
  const std::vector<Cas> cas = {
      {"tar : le programme seul", tar_gz({fichier_tar("velquin", PROGRAMME)})},
      {"tar : un dossier et ./velquin", tar_gz({membre("./", '5', 0), fichier_tar("./velquin", PROGRAMME)})},
      {"zip : velquin.exe seul",
       tests::zip({EntreeZip{"velquin.exe", PROGRAMME, 0100755u << 16, UINT32_MAX}})},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(extraire_binaire(c.archive), PROGRAMME);
  }
}

// Archives made by the tools a person publishing by hand would use, when the machine has them.
TEST(ExtraireBinaire, ArchivesDesOutilsDuSysteme) {
  const tests::DossierTemporaire dossier;
  tests::ecrire(dossier.chemin() / "d" / "velquin", PROGRAMME);
  tests::ecrire(dossier.chemin() / "d" / "velquin.exe", PROGRAMME);
  // Commands run inside "d" and write their archives to "..", so that tar on "." does not meet its
  // own output file.
  const auto lancer = [&](const std::vector<std::string>& argv) {
    return tests::executer_processus(argv, {}, "", std::chrono::seconds(30), dossier.chemin() / "d").statut;
  };
  // Counts the tools that were found. One is enough for the test to stand; it is skipped only when
  // neither answers.
  int essais = 0;
  if (lancer({"tar", "--version"}) == 0) {
    ASSERT_EQ(lancer({"tar", "-czf", "../a.tar.gz", "velquin"}), 0);
    // The folder entry alone would pass, as in the table above; the second file is what gets this
    // archive refused.
    ASSERT_EQ(lancer({"tar", "-czf", "../b.tar.gz", "."}), 0);  // "./", "./velquin" and velquin.exe
    EXPECT_EQ(extraire_binaire(tests::lire(dossier.chemin() / "a.tar.gz")), PROGRAMME);
    attendre_refus(tests::lire(dossier.chemin() / "b.tar.gz"));
    ++essais;
  }
  if (lancer({"zip", "-v"}) == 0) {
    ASSERT_EQ(lancer({"zip", "-q", "../c.zip", "velquin.exe"}), 0);
    EXPECT_EQ(extraire_binaire(tests::lire(dossier.chemin() / "c.zip")), PROGRAMME);
    ++essais;
  }
  if (essais == 0) GTEST_SKIP() << "ni tar ni zip sur cette machine";
}

}  // namespace
}  // namespace velquin::livraison
