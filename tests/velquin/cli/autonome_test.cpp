// The self-contained executable (scripts/construire-autonome) on a machine that has nothing but the
// C library: bubblewrap gives it a root holding only the files of Debian's libc6 package and itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commun/aides_tests.hpp"
#include "serveurs/fixture_ollama.hpp"

namespace velquin::cli {
namespace {

namespace fs = std::filesystem;
using tests::ResultatProcessus;

// The shared objects of the C library as the package manager lists them.
std::vector<std::string> fichiers_libc() {
  // dpkg prints one path per line, and its exit status isn't looked at here: if it prints nothing,
  // the list comes back empty, which SetUp turns into a failed assertion.
  const ResultatProcessus liste = tests::executer_processus({"dpkg", "-L", "libc6"}, {});
  std::vector<std::string> fichiers;
  std::istringstream lignes(liste.sortie);
  for (std::string ligne; std::getline(lignes, ligne);) {
    // The substring test also accepts versioned names such as libc.so.6, where .so isn't the
    // ending. is_regular_file follows symbolic links and drops directories, as well as listed
    // paths absent from this machine.
    if (ligne.find(".so") != std::string::npos && fs::is_regular_file(ligne)) fichiers.push_back(ligne);
  }
  return fichiers;
}

// Builds one long bwrap command line. bwrap carries out its options in the order given, so the
// empty tmpfs on / has to come before the mounts made inside it, and --clearenv before each
// --setenv, or HOME and the test's variables would be wiped.
ResultatProcessus dans_une_racine_nue(const std::vector<std::string>& arguments,
                                      const std::vector<std::pair<std::string, std::string>>& env,
                                      bool avec_proc = true) {
  // --proc and --dir both take one operand, so the choice swaps a mounted /proc for an empty
  // folder of the same name and leaves the rest of the list unchanged.
  std::vector<std::string> argv = {"bwrap",
                                   "--tmpfs",
                                   "/",
                                   avec_proc ? "--proc" : "--dir",
                                   "/proc",
                                   "--dev",
                                   "/dev",
                                   "--dir",
                                   "/travail",
                                   "--ro-bind",
                                   tests::binaire_velquin_statique(),
                                   "/velquin",
                                   "--chdir",
                                   "/travail",
                                   "--clearenv",
                                   "--setenv",
                                   "HOME",
                                   "/travail"};
  for (const std::string& fichier : fichiers_libc()) {
    // Bound at the same path as on the host, since the loader looks for the C library at its usual
    // places.
    argv.insert(argv.end(), {"--ro-bind", fichier, fichier});
  }
  for (const auto& [nom, valeur] : env) argv.insert(argv.end(), {"--setenv", nom, valeur});
  // The first word that isn't an option ends bwrap's own options; what follows goes to the
  // program.
  argv.emplace_back("/velquin");
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return tests::executer_processus(argv, {});
}

class Autonome : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(tests::binaire_velquin_statique()))
      GTEST_SKIP() << "scripts/construire-autonome n'a pas été lancé";
    // An installed bwrap may still be denied the namespaces it needs, so a trivial command on the
    // host's root is tried first.
    if (tests::executer_processus({"bwrap", "--ro-bind", "/", "/", "true"}, {}).statut != 0) {
      GTEST_SKIP() << "bubblewrap ne peut pas s'exécuter ici";
    }
    ASSERT_FALSE(fichiers_libc().empty());
  }
};

TEST_F(Autonome, VersionSansAutreBibliothequeQueLaLibc) {
  const ResultatProcessus resultat = dans_une_racine_nue({"--version"}, {});
  EXPECT_EQ(resultat.statut, 0) << resultat.erreurs;
  EXPECT_EQ(resultat.sortie, "velquin 0.3.0\n");
}

TEST_F(Autonome, UneRequeteAuModele) {
  // The server runs in the test process, outside the bare root. The program can still reach it
  // because the bwrap options don't unshare the network.
  tests::FixtureOllama serveur(support::Json::array({{{"texte", "Réponse depuis une racine vide."}}}));
  const ResultatProcessus resultat =
      dans_une_racine_nue({"--plain", "-w", "/travail", "bonjour"}, {{"OLLAMA_HOST", serveur.hote()}});
  EXPECT_EQ(resultat.statut, 0) << resultat.erreurs;
  EXPECT_EQ(resultat.sortie, "Réponse depuis une racine vide.\n");
  EXPECT_EQ(serveur.nb_requetes(), 1u);
}

// The libraries it carries are loaded through /proc: without it, the request fails with a message that
// says so, and nothing crashes.
TEST_F(Autonome, SansProcLaRequeteEchoueEnLeDisant) {
  tests::FixtureOllama serveur(support::Json::array({{{"texte", "jamais lue"}}}));
  const ResultatProcessus resultat =
      dans_une_racine_nue({"--plain", "-w", "/travail", "bonjour"}, {{"OLLAMA_HOST", serveur.hote()}}, false);
  EXPECT_EQ(resultat.statut, 1) << resultat.erreurs;
  EXPECT_NE(resultat.erreurs.find("libcurl introuvable : bibliothèques intégrées (/proc monté ?)"),
            std::string::npos)
      << resultat.erreurs;
  // Zero requests shows that the failure comes before anything is sent.
  EXPECT_EQ(serveur.nb_requetes(), 0u);
}

}  // namespace
}  // namespace velquin::cli
