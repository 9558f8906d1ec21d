#include "velquin/support/processus.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "commun/aides_tests.hpp"

namespace velquin::support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;

Lancement programme(std::vector<std::string> argv) {
  Lancement lancement;
  lancement.argv = std::move(argv);
  return lancement;
}

Capture executer(const std::string& ligne, std::chrono::milliseconds delai = 10s) {
  return executer_capture(programme({"/bin/sh", "-c", ligne}), delai);
}

// A process counts as alive until it is reaped or a zombie.
bool vivant(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string contenu;
  if (!std::getline(stat, contenu)) return false;
  const auto fin_nom = contenu.rfind(") ");
  return fin_nom != std::string::npos && contenu[fin_nom + 2] != 'Z' && contenu[fin_nom + 2] != 'X';
}

bool meurt_bientot(long pid) {
  for (const auto limite = Horloge::now() + 3s; Horloge::now() < limite; std::this_thread::sleep_for(10ms)) {
    if (!vivant(pid)) return true;
  }
  return false;
}

std::size_t descripteurs_ouverts() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(Processus, FluxSeparesCodeEntreeDossierEtEnvironnement) {
  tests::DossierTemporaire temp;
  auto lancement = programme({"/bin/sh", "-c", "pwd; echo \"$A\"; cat; echo erreur >&2; exit 3"});
  lancement.dossier = temp.chemin();
  lancement.environnement = std::vector<std::string>{"A=valeur", "PATH=/usr/bin:/bin"};
  lancement.entree = "depuis l'entrée\n";
  const auto capture = executer_capture(lancement, 10s);
  EXPECT_EQ(capture.sortie.vue(), temp.chemin().string() + "\nvaleur\ndepuis l'entrée\n");
  EXPECT_EQ(capture.erreurs.vue(), "erreur\n");
  EXPECT_EQ(capture.code, 3);
  EXPECT_FALSE(capture.delai_depasse);
  EXPECT_FALSE(capture.milieu_perdu);
}

TEST(Processus, SignalDonneUnCodeNegatif) { EXPECT_EQ(executer("kill -TERM $$").code, -SIGTERM); }

// The shell ends at once but leaves a background process holding its output: the wait lasts until
// the delay, and then the whole group dies, the grandchild with it.
TEST(Processus, DelaiTueLeGroupeEntier) {
  const auto debut = Horloge::now();
  const auto capture = executer("sleep 30 & echo $!; sleep 30", 1s);
  EXPECT_LT(Horloge::now() - debut, 3s);
  EXPECT_TRUE(capture.delai_depasse);
  const long petit_enfant = std::stol(capture.sortie.texte());
  EXPECT_TRUE(meurt_bientot(petit_enfant));
}

TEST(Processus, SortieFermeeMaisToujoursEnVie) {
  const auto debut = Horloge::now();
  const auto capture = executer("echo avant; exec >&- 2>&-; sleep 30", 1s);
  EXPECT_LT(Horloge::now() - debut, 3s);
  EXPECT_TRUE(capture.delai_depasse);
  EXPECT_EQ(capture.sortie.vue(), "avant\n");
}

// Past the cap a stream keeps its first half and its latest bytes; the end is exact.
TEST(Processus, SortieEnormeBornee) {
  const auto capture = executer("seq 1 20000000", 60s);
  ASSERT_FALSE(capture.delai_depasse);
  EXPECT_TRUE(capture.milieu_perdu);
  EXPECT_LE(capture.sortie.size(), CAPTURE_MAX + 1);
  EXPECT_EQ(capture.sortie.vue().substr(0, 6), "1\n2\n3\n");
  EXPECT_EQ(capture.sortie.vue().substr(capture.sortie.size() - 18), "19999999\n20000000\n");
}

TEST(Processus, EchecsDeLancement) {
  EXPECT_THROW(executer_capture(programme({"velquin-programme-absent"}), 1s), std::system_error);
  // Cut at the NUL, the argument would run another command.
  EXPECT_THROW(executer_capture(programme({"/bin/sh", "-c", std::string("true\0; false", 12)}), 1s),
               std::system_error);
  tests::DossierTemporaire temp;
  auto ailleurs = programme({"/bin/sh", "-c", "true"});
  ailleurs.dossier = temp.chemin() / "absent";
  try {
    executer_capture(ailleurs, 1s);
    ADD_FAILURE() << "un dossier absent doit échouer";
  } catch (const std::system_error& erreur) {
    EXPECT_NE(std::string(erreur.what()).find("absent"), std::string::npos) << erreur.what();
  }
}

// A command run in the foreground stays in our process group, so that the terminal's interrupt key
// reaches it as it reaches us.
TEST(Processus, AuPremierPlan) {
  tests::DossierTemporaire temp;
  auto lancement = programme(
      {"/bin/sh", "-c", R"sh([ "$(cut -d' ' -f5 /proc/$$/stat)" = "$GROUPE" ] && [ "$PWD" = "$ICI" ])sh"});
  lancement.dossier = temp.chemin();
  lancement.environnement = {"GROUPE=" + std::to_string(::getpgrp()), "ICI=" + temp.chemin().string()};
  EXPECT_EQ(executer_au_premier_plan(lancement), 0);
  EXPECT_EQ(executer_au_premier_plan(programme({"/bin/sh", "-c", "exit 3"})), 3);
  EXPECT_EQ(executer_au_premier_plan(programme({"/bin/sh", "-c", "kill -KILL $$"})), -SIGKILL);
  EXPECT_THROW(executer_au_premier_plan(programme({"velquin-programme-absent"})), std::system_error);
}

TEST(Processus, AucunDescripteurPerdu) {
  const std::size_t avant = descripteurs_ouverts();
  for (int i = 0; i < 100; ++i) executer("echo $$; echo x >&2");
  for (int i = 0; i < 10; ++i)
    EXPECT_THROW(executer_capture(programme({"velquin-programme-absent"}), 1s), std::system_error);
  EXPECT_EQ(descripteurs_ouverts(), avant);
}

// This process's standard input replaced by a pipe for the test's duration: under a test runner it
// is often /dev/null already, which would hide a child that inherits it.
class EntreeRemplacee {
 public:
  EntreeRemplacee() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0 || (sauvegarde_ = ::fcntl(0, F_DUPFD_CLOEXEC, 3)) < 0)
      throw std::system_error(errno, std::generic_category(), "entrée");
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    ecriture_ = fds[1];
  }
  ~EntreeRemplacee() {
    ::dup2(sauvegarde_, 0);
    ::close(sauvegarde_);
    ::close(ecriture_);
  }
  EntreeRemplacee(const EntreeRemplacee&) = delete;
  EntreeRemplacee& operator=(const EntreeRemplacee&) = delete;

 private:
  int sauvegarde_ = -1;
  int ecriture_ = -1;
};

enum class Genre { capture, premier_plan, converse };

void lancer_et_attendre(Genre genre, const Lancement& lancement) {
  if (genre == Genre::capture) {
    executer_capture(lancement, 10s);
  } else if (genre == Genre::premier_plan) {
    executer_au_premier_plan(lancement);
  } else {
    const auto enfant = lancer_converse(lancement);
    for (const int fd : {enfant.entree, enfant.sortie, enfant.erreurs}) ::close(fd);
    recolter_enfant(enfant.pid);
  }
}

// Whatever the kind of launch and wherever its environment comes from, the child holds only its
// three standard streams (not the descriptor nor the socket this process left inheritable) and none
// of velquin's secrets; only a foreground command keeps this process's input.
TEST(Processus, EnfantSansDescripteursNiSecrets) {
  tests::DossierTemporaire temp;
  const fs::path rapport = temp.chemin() / "rapport";
  const int libre = ::open("/dev/null", O_RDONLY);
  int paire[2];
  ASSERT_GE(libre, 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, paire), 0);
  EntreeRemplacee entree;
  const std::string notre_entree = fs::read_symlink("/proc/self/fd/0").string();
  tests::VariableTemporaire jeton("VELQUIN_CLOUD_TOKEN", "jeton-secret");
  tests::VariableTemporaire cle("OLLAMA_API_KEY", "cle-secrete");
  tests::VariableTemporaire temoin("VQ_TEMOIN", "garde");
  // The loop's listing descriptor is closed once the words are expanded: `-e` passes it over.
  auto lancement =
      programme({"/bin/sh", "-c",
                 R"sh(exec >"$1"; cd /proc/$$/fd && for f in *; do [ -e "$f" ] && printf '%s ' "$f"; done
echo; readlink 0; echo "${VELQUIN_CLOUD_TOKEN-absent} ${OLLAMA_API_KEY-absent} ${VQ_TEMOIN-absent}")sh",
                 "sh", rapport.string()});
  const std::optional<std::vector<std::string>> environnements[] = {
      std::nullopt, std::vector<std::string>{"VELQUIN_CLOUD_TOKEN=jeton", "OLLAMA_API_KEY=cle",
                                             "VQ_TEMOIN=garde", "PATH=/usr/bin:/bin"}};
  for (const Genre genre : {Genre::capture, Genre::premier_plan, Genre::converse}) {
    for (const auto& environnement : environnements) {
      lancement.environnement = environnement;
      fs::remove(rapport);
      lancer_et_attendre(genre, lancement);
      std::istringstream lignes(tests::lire(rapport));
      std::string descripteurs, entree_enfant, variables;
      std::getline(lignes, descripteurs);
      std::getline(lignes, entree_enfant);
      std::getline(lignes, variables);
      const auto cas = static_cast<int>(genre) * 2 + (environnement ? 1 : 0);
      EXPECT_EQ(descripteurs, "0 1 2 ") << cas;
      if (genre != Genre::converse) {
        EXPECT_EQ(entree_enfant, genre == Genre::capture ? "/dev/null" : notre_entree) << cas;
      }
      EXPECT_EQ(variables, "absent absent garde") << cas;
    }
  }
  for (const int fd : {libre, paire[0], paire[1]}) ::close(fd);
}

TEST(Processus, ChercherProgramme) {
  const auto sh = chercher_programme("sh");
  ASSERT_TRUE(sh);
  EXPECT_TRUE(sh->is_absolute());
  EXPECT_FALSE(chercher_programme("velquin-programme-absent"));
  EXPECT_FALSE(chercher_programme(""));
  EXPECT_EQ(chercher_programme("/bin/sh"), fs::path("/bin/sh"));
  EXPECT_FALSE(chercher_programme("/etc/passwd"));  // not executable
}

}  // namespace
}  // namespace velquin::support
