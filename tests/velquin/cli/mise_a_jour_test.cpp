// `velquin update` run as a user would, by a copy of the self-contained executable that replaces
// itself from a release host on 127.0.0.1 reached over HTTPS.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commun/aides_tests.hpp"
#include "commun/archives_fabriquees.hpp"
#include "serveurs/autorite_test.hpp"
#include "serveurs/fixture_livraison.hpp"
#include "serveurs/serveur_local.hpp"
#include "velquin/livraison/livraison.hpp"
#include "velquin/support/empreinte.hpp"

namespace velquin::cli {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::ResultatProcessus;

// Drives the update command from outside and judges it by its exit status, its output and the
// bytes left on disk. The fixture copies the executable under test into a temporary folder, packs
// a small shell script as release 9.9.9 and keeps that archive in memory. A test then publishes a
// manifest and an archive on the local host, and lancer starts the copy with an environment that
// points it there. Publishing has to come before the launch, because the child process reads what
// the host serves at that moment.
const std::vector<std::string> VARIABLES_RETIREES_MAJ = {"VELQUIN_VERSION", "VELQUIN_MANIFEST_URL",
                                                         "VELQUIN_GITHUB_REPO", "VELQUIN_GITHUB_HOST",
                                                         "VELQUIN_CA_FILE"};
// A script is enough for the new program: its bytes differ from the executable's, so comparing the
// installed file with this text shows whether the replacement took place.
const std::string NOUVEAU_PROGRAMME = "#!/bin/sh\necho 'velquin 9.9.9'\n";

// The executables marked as self-contained that this build can try: the test build's, and the
// static one when scripts/construire-autonome has made it (build/autonome).
std::vector<std::string> executables_autonomes() {
  // The test build has to stay first, since the suite's instantiation names index 0 "test" and
  // anything after it "statique".
  std::vector<std::string> liste = {tests::binaire_velquin_autonome()};
  if (fs::exists(tests::binaire_velquin_statique())) liste.emplace_back(tests::binaire_velquin_statique());
  return liste;
}

class MiseAJour : public ::testing::TestWithParam<std::string> {
 protected:
  // Prepares the installed copy and the release, but publishes nothing: each test chooses what the
  // host serves.
  MiseAJour() : autorite_(dossier_.chemin()), hote_(autorite_) {
    installe_ = dossier_.chemin() / "installe" / "velquin";
    fs::create_directories(installe_.parent_path());
    // The update overwrites the file it runs from, so a copy is run and the built executable stays
    // as it was for the other tests.
    fs::copy_file(GetParam(), installe_);
    original_ = tests::lire(installe_);
    tests::ecrire(dossier_.chemin() / "construit" / "velquin", NOUVEAU_PROGRAMME);
    ::chmod((dossier_.chemin() / "construit" / "velquin").c_str(), 0755);
    // The packed file is the one given mode 0755 just above, the mode the installation test
    // expects to find on the installed program.
    const livraison::Paquet paquet =
        livraison::empaqueter(dossier_.chemin() / "construit" / "velquin", "9.9.9", livraison::cible(),
                              dossier_.chemin() / "publie");
    // Kept as bytes so that a test can serve the archive under a path of its choice, or pair it
    // with a digest that does not match.
    archive_ = tests::lire(paquet.path);
    empreinte_ = paquet.sha256;
    nom_archive_ = paquet.name;
  }

  // The site manifest with one asset for this machine.
  void publier_site(const std::string& chemin_archive, const std::string& empreinte,
                    const std::string& version = "9.9.9") {
    // The path is appended to the host's address, so it must start with a slash. The digest is
    // taken as given and not computed here, which lets a test announce a wrong one.
    const livraison::Manifeste manifeste = {
        {"version", version},
        {"cli",
         {{"assets",
           {{livraison::cible(), {{"url", hote_.hote() + chemin_archive}, {"sha256", empreinte}}}}}}}};
    hote_.publier("/downloads/latest.json", manifeste.dump());
  }

  // Runs the installed copy with a chosen version of its own: 1.0.0 by default, older than the
  // published 9.9.9, so an update is due. An empty manifeste stands for the local host's manifest.
  ResultatProcessus lancer(const std::string& version_propre = "1.0.0",
                           const std::string& manifeste = "") const {
    // VELQUIN_GITHUB_REPO is the one name of VARIABLES_RETIREES_MAJ that gets no value here, so a
    // test that needs a repository names it in the site manifest.
    const std::vector<std::pair<std::string, std::string>> env = {
        {"HOME", dossier_.chemin().string()},
        {"VELQUIN_VERSION", version_propre},
        {"VELQUIN_MANIFEST_URL", manifeste.empty() ? hote_.hote() + "/downloads/latest.json" : manifeste},
        {"VELQUIN_GITHUB_HOST", hote_.hote_port()},
        {"VELQUIN_CA_FILE", autorite_.certificat_ca().string()}};
    return tests::executer_processus({installe_.string(), "update"}, env, "", std::chrono::seconds(60),
                                     dossier_.chemin(), VARIABLES_RETIREES_MAJ);
  }

  // A failed update says why, ends with 1 and leaves the installed file as it was, alone.
  void attendre_echec(const std::string& message) const {
    const ResultatProcessus resultat = lancer();
    EXPECT_EQ(resultat.statut, 1) << resultat.sortie << resultat.erreurs;
    // Drops the first line, the download notice, and compares all the rest: "Téléchargement de
    // 9.9.9…\nX\n" leaves "X\n". Without a newline, npos + 1 wraps to 0 and the whole output is
    // compared.
    EXPECT_EQ(resultat.sortie.substr(resultat.sortie.find('\n') + 1), message + "\n");
    EXPECT_TRUE(tests::lire(installe_) == original_) << "programme installé modifié";
    // One entry means that no partial download or temporary file stays beside the program.
    EXPECT_EQ(std::distance(fs::directory_iterator(installe_.parent_path()), fs::directory_iterator()), 1);
  }

  // Declaration order matters: the authority is built from the folder and the host from the
  // authority. Destruction runs the other way, so the folder goes last.
  DossierTemporaire dossier_;
  tests::AutoriteTest autorite_;
  tests::FixtureLivraison hote_;
  fs::path installe_;
  std::string original_;
  std::string archive_;
  std::string empreinte_;
  std::string nom_archive_;
};

TEST_P(MiseAJour, InstalleLaVersionPublieeSurGithub) {
  // The site names the repository; the release's manifest, like its archive, is reached through a
  // redirect as the GitHub host gives them.
  hote_.publier("/downloads/latest.json",
                livraison::Manifeste{{"cli", {{"github_repo", "proprio/depot"}}}}.dump());
  // The manifest is assembled in the test's own process, which the environment given to the child
  // by lancer does not reach.
  const tests::VariableTemporaire hote_github("VELQUIN_GITHUB_HOST", hote_.hote_port());
  const livraison::Manifeste release = livraison::assembler_manifeste(
      "9.9.9", {{livraison::cible(), {nom_archive_, empreinte_, {}}}}, "proprio/depot", std::nullopt);
  // This redirect gives a full address and the archive's gives a bare path, so both forms have to
  // be followed.
  hote_.rediriger("/proprio/depot/releases/latest/download/latest.json",
                  hote_.hote() + "/objets/latest.json");
  hote_.publier("/objets/latest.json", release.dump());
  hote_.rediriger("/proprio/depot/releases/download/v9.9.9/" + nom_archive_, "/objets/" + nom_archive_);
  hote_.publier("/objets/" + nom_archive_, archive_);

  const ResultatProcessus resultat = lancer();
  EXPECT_EQ(resultat.statut, 0) << resultat.erreurs;
  // The site manifest holds no version here, so the 9.9.9 shown comes from the release's manifest.
  EXPECT_EQ(resultat.sortie, "Téléchargement de 9.9.9…\n✓ Mise à jour installée. Relancez velquin.\n");
  EXPECT_EQ(tests::lire(installe_), NOUVEAU_PROGRAMME);
  struct stat etat {};
  ASSERT_EQ(::stat(installe_.c_str(), &etat), 0);
  // The mask keeps the setuid, setgid and sticky bits along with the permissions, so a stray
  // special bit fails the test too.
  EXPECT_EQ(etat.st_mode & 07777, 0755u);
  EXPECT_EQ(std::distance(fs::directory_iterator(installe_.parent_path()), fs::directory_iterator()), 1);
}

TEST_P(MiseAJour, DejaAJourSansRienTelecharger) {
  // The leading "v" is deliberate: "v9.9.9" must count as the same version as the program's
  // "9.9.9".
  publier_site("/objets/a.tar.gz", empreinte_, "v9.9.9");
  hote_.publier("/objets/a.tar.gz", archive_);
  const ResultatProcessus resultat = lancer("9.9.9");
  EXPECT_EQ(resultat.statut, 0);
  EXPECT_EQ(resultat.sortie, "✓ Déjà à jour (9.9.9)\n");
  // The archive is really served, so a needless download would succeed and show up in this count.
  EXPECT_EQ(hote_.requetes("/objets/a.tar.gz"), 0);
  EXPECT_TRUE(tests::lire(installe_) == original_);
}

// The cases share one installed file, and each has its own archive path and publishes the manifest
// again before the launch.
TEST_P(MiseAJour, EchecsQuiLaissentLeProgrammeIntact) {
  SCOPED_TRACE("empreinte fausse");
  hote_.publier("/objets/a.tar.gz", archive_);
  // 64 hexadecimal digits have the length of a real SHA-256, so the refusal comes from the
  // mismatch and not from a malformed digest.
  publier_site("/objets/a.tar.gz", std::string(64, 'e'));
  attendre_echec(livraison::INTEGRITE_REFUSEE);

  SCOPED_TRACE("redirection vers HTTP hors de la machine");
  hote_.rediriger("/objets/b.tar.gz", "http://exemple.test/a.tar.gz");
  publier_site("/objets/b.tar.gz", empreinte_);
  attendre_echec(livraison::REDIRECTION_REFUSEE);

  SCOPED_TRACE("archive trop volumineuse");
  // One byte over the limit is the smallest size to refuse. The digest does not match these zeros
  // either, so the expected message also shows that size is judged first.
  hote_.servir_octets_nuls("/objets/c.tar.gz", livraison::LIMITE_ARCHIVE + 1);
  publier_site("/objets/c.tar.gz", empreinte_);
  attendre_echec(livraison::TROP_VOLUMINEUX);

  SCOPED_TRACE("archive hostile, bien signée");
  // The digest published below is that of this very archive, so the integrity check passes and the
  // refusal has to come from the entry's path.
  const std::string hostile = tests::gzip(tests::tar({tests::fichier_tar("../velquin", NOUVEAU_PROGRAMME)}));
  hote_.publier("/objets/d.tar.gz", hostile);
  publier_site("/objets/d.tar.gz", support::sha256_hexa(hostile));
  attendre_echec(livraison::ARCHIVE_REFUSEE);
  // Resolved from the installation folder, "../velquin" would land here, one level up.
  EXPECT_FALSE(fs::exists(installe_.parent_path().parent_path() / "velquin"));
}

TEST_P(MiseAJour, ManifesteEnClairVersUneAutreMachineJamaisDemande) {
  const tests::TemoinHorsBoucle temoin;
  if (!temoin.pret()) GTEST_SKIP() << "aucune adresse hors de la boucle locale sur cette machine";
  ASSERT_TRUE(httplib::Client(temoin.hote()).Get("/"));  // it listens: this request is counted
  // In a URL the host ends at "?" or "#", so both addresses still lead to the witness, although
  // the text after "@" looks like a loopback host.
  for (const std::string& manifeste :
       {temoin.hote() + "?@localhost/latest.json", temoin.hote() + "#@127.0.0.1/latest.json"}) {
    SCOPED_TRACE(manifeste);
    const ResultatProcessus resultat = lancer("1.0.0", manifeste);
    EXPECT_EQ(resultat.statut, 1);
    EXPECT_EQ(resultat.sortie, std::string(livraison::ADRESSE_REFUSEE) + "\n");
    EXPECT_TRUE(tests::lire(installe_) == original_) << "programme installé modifié";
  }
  // The one request is the test's own from above; a second would come from the update.
  EXPECT_EQ(temoin.requetes(), 1);
}

INSTANTIATE_TEST_SUITE_P(Executables, MiseAJour, ::testing::ValuesIn(executables_autonomes()),
                         [](const ::testing::TestParamInfo<std::string>& parametre) {
                           // Test names must be unique within a suite, so these two names serve a
                           // list of at most two executables.
                           return parametre.index == 0 ? std::string("test") : std::string("statique");
                         });

// Runs the ordinary build in place, without a copy or a release host: it must point to the
// installer and still end with 0.
TEST(MiseAJourHorsAutonome, RenvoieALInstalleur) {
  const DossierTemporaire dossier;
  const ResultatProcessus resultat =
      tests::executer_processus({tests::binaire_velquin(), "update"}, {{"HOME", dossier.chemin().string()}},
                                "", std::chrono::seconds(30), dossier.chemin(), VARIABLES_RETIREES_MAJ);
  EXPECT_EQ(resultat.statut, 0);
  EXPECT_NE(resultat.sortie.find("n'est pas l'exécutable autonome"), std::string::npos) << resultat.sortie;
  EXPECT_NE(resultat.sortie.find(
                "Pour l'exécutable autonome :\n  curl -fsSL https://velquin.dev/install.sh | sh\n"),
            std::string::npos)
      << resultat.sortie;
}

}  // namespace
}  // namespace velquin::cli
