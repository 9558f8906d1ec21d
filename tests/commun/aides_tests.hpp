#pragma once
// Helpers shared by the tests: scoped temporary directories and child processes run to the end.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velquin::tests {

// Where the build put the programs the tests run (given to commun/chemins_tests.cpp alone, so that the
// other sources compile the same in every clone and a shared compiler cache serves them).
const char* binaire_velquin();
const char* binaire_velquin_autonome();
// The self-contained executable of scripts/construire-autonome; the tests that need it are skipped
// when it is absent.
const char* binaire_velquin_statique();
const char* binaire_fixture_mcp();
const char* dossier_serveurs_mcp_npm();

// The message of the `Erreur` that `fonction` throws, or "(aucune erreur)" when it returns.
template <typename Erreur, typename Fonction>
std::string message_de(Fonction&& fonction) {
  try {
    fonction();
  } catch (const Erreur& erreur) {
    return erreur.what();
  }
  return "(aucune erreur)";
}

// A fresh directory under /tmp, removed with everything in it when the object goes.
class DossierTemporaire {
 public:
  DossierTemporaire();  // throws std::system_error when it cannot be made
  ~DossierTemporaire();
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;

  const std::filesystem::path& chemin() const { return chemin_; }

 private:
  std::filesystem::path chemin_;
};

// Writes a file byte for byte, creating its folders.
void ecrire(const std::filesystem::path& chemin, const std::string& contenu = "");
// The file's bytes (empty when it cannot be read).
std::string lire(const std::filesystem::path& chemin);

// Sets an environment variable for the scope (removes it when `valeur` is empty) and puts back what
// was there before. Only for tests that run no other thread meanwhile.
class VariableTemporaire {
 public:
  VariableTemporaire(std::string nom, const std::optional<std::string>& valeur);
  ~VariableTemporaire();
  VariableTemporaire(const VariableTemporaire&) = delete;
  VariableTemporaire& operator=(const VariableTemporaire&) = delete;

 private:
  std::string nom_;
  std::optional<std::string> avant_;
};

struct ResultatProcessus {
  int statut = 0;  // exit code; 128 + signal when killed by one; -1 when stopped at the time limit
  std::string sortie;
  std::string erreurs;
};

// Runs argv[0] (looked up in PATH) in its own session with this process's environment, minus the
// names in `a_retirer`, plus `env_en_plus` (replacing variables of the same name). `entree` is
// written to its stdin, which is then closed; stdout and stderr are read separately until the
// child ends and both are closed. At `delai` the whole group gets SIGKILL and statut is -1. With
// `sigint_apres`, the group gets SIGINT after that time, as a terminal's Ctrl-C would send it.
// `dossier`: working directory (empty: this one). Throws std::system_error when the program cannot
// be started.
ResultatProcessus executer_processus(const std::vector<std::string>& argv,
                                     const std::vector<std::pair<std::string, std::string>>& env_en_plus,
                                     const std::string& entree = "",
                                     std::chrono::milliseconds delai = std::chrono::seconds(30),
                                     const std::filesystem::path& dossier = {},
                                     const std::vector<std::string>& a_retirer = {},
                                     std::optional<std::chrono::milliseconds> sigint_apres = std::nullopt);

// What a program run in a pseudo-terminal did once told to stop (see quitter_un_terminal).
struct SortieDeTerminal {
  std::string sortie;         // every byte it wrote
  bool pret = false;          // `pret` showed before it was told to stop
  bool brut_pendant = false;  // the terminal was out of line mode once `pret` showed
  bool fini = false;          // it ended within 20 s (else it got SIGKILL)
  int etat = 0;               // its wait status
  bool ligne_apres = false;   // the terminal was in line mode, with echo, once it had ended
};

// A way to tell a program at a terminal to stop: keys typed, or a signal sent when it is not 0.
struct FaconDeQuitter {
  std::string nom;
  std::string touches;
  int signal = 0;
};
// Ctrl-C, Ctrl-D, SIGTERM, SIGSEGV and SIGHUP.
const std::vector<FaconDeQuitter>& facons_de_quitter();

// Starts `argv` (argv[0] a path) on a new pseudo-terminal of 30 rows and 100 columns, with `env`
// set and `a_retirer` unset; `maitre` receives the terminal's side. Safe to call while other
// threads run.
pid_t lancer_dans_un_terminal(const std::vector<std::string>& argv,
                              const std::vector<std::pair<std::string, std::string>>& env,
                              const std::vector<std::string>& a_retirer, int& maitre);

// Runs `argv` (argv[0] a path) in a pseudo-terminal of 30 rows and 100 columns, with `env` set and
// `a_retirer` unset, until its output shows `pret` (at most 30 s); then tells it to stop `facon`.
SortieDeTerminal quitter_un_terminal(const std::vector<std::string>& argv,
                                     const std::vector<std::pair<std::string, std::string>>& env,
                                     const std::vector<std::string>& a_retirer, const std::string& pret,
                                     const FaconDeQuitter& facon);

// Live processes (zombies left out, since whoever reaps them may be slow) of the process group
// `groupe`, or whose working folder is `dossier`: what a killed command may have left behind.
std::vector<long> processus_du_groupe(long groupe);
std::vector<long> processus_dans(const std::filesystem::path& dossier);
// Waits at most `limite` for `liste()` to come back empty, which a SIGKILL just sent needs; gives
// what was still listed at the end.
std::vector<long> attendre_disparition(const std::function<std::vector<long>()>& liste,
                                       std::chrono::milliseconds limite = std::chrono::seconds(3));
// Those of `pids` that are still alive (zombies left out).
std::vector<long> vivants_parmi(const std::vector<long>& pids);
// Where a process stands, for the message of a test that waited for it in vain: its program (so a
// child that never reached exec shows), and for each thread the kernel function it sleeps in and the
// system call it is in.
std::string ou_en_est(long pid);
// Whether the process exists at all, a zombie included: false once its parent has reaped it.
bool processus_present(long pid);

// Looks at `condition` every few milliseconds until it holds (true) or `limite` passes (false): the
// wait for an event that gives no other sign, `limite` being only the bound of a failure.
bool attendre_que(const std::function<bool()>& condition,
                  std::chrono::milliseconds limite = std::chrono::seconds(30));

}  // namespace velquin::tests
