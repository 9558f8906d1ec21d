#include "velquin/support/processus.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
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
