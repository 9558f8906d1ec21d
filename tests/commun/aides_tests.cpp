/*
 * Gives tests their scoped files and variables, their child processes and their view of what those
 * processes left behind. Children run either with captured output, through the support library, or
 * on a pseudo-terminal, and both ways build their environment with the same function. Process
 * questions are answered from Linux's /proc, where a process may vanish between two reads and then
 * counts as gone. Waits go through attendre_que, except in quitter_un_terminal, which must keep
 * reading the terminal while it waits.
 */
#include "commun/aides_tests.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "velquin/support/processus.hpp"

extern char** environ;

namespace velquin::tests {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

[[noreturn]] void echec_systeme(int code, const std::string& quoi) {
  throw std::system_error(code, std::generic_category(), quoi);
}

// Inherited variables come first, without those removed or replaced, so a replaced name appears
// once. A name in both lists ends up set, since a_retirer only filters what is inherited.
std::vector<std::string> environnement(const std::vector<std::pair<std::string, std::string>>& en_plus,
                                       const std::vector<std::string>& a_retirer) {
  auto ecarte = [&](std::string_view nom) {
    return std::find(a_retirer.begin(), a_retirer.end(), nom) != a_retirer.end() ||
           std::any_of(en_plus.begin(), en_plus.end(), [&](const auto& v) { return v.first == nom; });
  };
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view variable = *e;
    if (!ecarte(variable.substr(0, variable.find('=')))) variables.emplace_back(variable);
  }
  for (const auto& [nom, valeur] : en_plus) {
    variables.push_back(nom);
    variables.back().append("=").append(valeur);
  }
  return variables;
}

}  // namespace

DossierTemporaire::DossierTemporaire() {
  std::string modele = "/tmp/velquin-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a string it can modify, and chemin_
  // is taken only afterwards.
  if (mkdtemp(modele.data()) == nullptr) echec_systeme(errno, "mkdtemp");
  chemin_ = modele;
}

DossierTemporaire::~DossierTemporaire() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignoree;
  fs::remove_all(chemin_, ignoree);
}

ResultatProcessus executer_processus(const std::vector<std::string>& argv,
                                     const std::vector<std::pair<std::string, std::string>>& env_en_plus,
                                     const std::string& entree, milliseconds delai, const fs::path& dossier,
                                     const std::vector<std::string>& a_retirer,
                                     std::optional<milliseconds> sigint_apres) {
  support::Lancement lancement;
  lancement.argv = argv;
  if (!dossier.empty()) lancement.dossier = dossier;
  lancement.environnement = environnement(env_en_plus, a_retirer);
  lancement.entree = entree;
  lancement.sigint_apres = sigint_apres;
  auto capture = support::executer_capture(lancement, delai);
  // The time limit wins over the code; otherwise a negative code is a signal: -9 gives 128 + 9 =
  // 137.
  const int statut = capture.delai_depasse ? -1 : capture.code < 0 ? 128 - capture.code : capture.code;
  return {statut, capture.sortie.texte(), capture.erreurs.texte()};
}

void ecrire(const std::filesystem::path& chemin, const std::string& contenu) {
  std::filesystem::create_directories(chemin.parent_path());
  // The temporary stream closes at the end of the statement, so the bytes are flushed before a
  // test reads them.
  std::ofstream(chemin, std::ios::binary) << contenu;
}

VariableTemporaire::VariableTemporaire(std::string nom, const std::optional<std::string>& valeur)
    : nom_(std::move(nom)) {
  // Copied at once, since the setenv below may invalidate getenv's pointer. An empty avant_ means
  // the variable was unset, which differs from set to nothing.
  if (const char* avant = std::getenv(nom_.c_str())) avant_ = avant;
  if (valeur) {
    ::setenv(nom_.c_str(), valeur->c_str(), 1);
  } else {
    ::unsetenv(nom_.c_str());
  }
}

VariableTemporaire::~VariableTemporaire() {
  if (avant_) {
    ::setenv(nom_.c_str(), avant_->c_str(), 1);
  } else {
    ::unsetenv(nom_.c_str());
  }
}

std::string lire(const std::filesystem::path& chemin) {
  std::ostringstream octets;
  // When the file cannot be opened, the insertion only marks octets as failed and the result stays
  // empty.
  octets << std::ifstream(chemin, std::ios::binary).rdbuf();
  return octets.str();
}

namespace {

struct EtatProcessus {
  char etat = 0;
  long groupe = 0;
};

// From /proc/PID/stat, whose second field (the name, in parentheses) may itself hold blanks.
std::optional<EtatProcessus> etat_processus(const fs::path& dossier_proc) {
  std::ifstream stat(dossier_proc / "stat");
  std::string contenu;
  if (!std::getline(stat, contenu)) return std::nullopt;
  // The last ") " ends the name even if the name holds one: "42 (a) b) S 1 40" leaves "S 1 40",
  // read as state, parent and group.
  const auto fin_nom = contenu.rfind(") ");
  if (fin_nom == std::string::npos) return std::nullopt;
  std::istringstream champs(contenu.substr(fin_nom + 2));
  EtatProcessus etat;
  long parent = 0;
  if (!(champs >> etat.etat >> parent >> etat.groupe)) return std::nullopt;
  return etat;
}

// An absent state, from a process already gone, counts as not alive, like a zombie (Z) or a dead
// one (X).
bool etat_vivant(const std::optional<EtatProcessus>& etat) {
  return etat && etat->etat != 'Z' && etat->etat != 'X';
}

using Filtre = std::function<bool(const fs::path& dossier_proc, const EtatProcessus&)>;

bool numerique(const std::string& nom) {
  return !nom.empty() && std::all_of(nom.begin(), nom.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<long> processus_vivants(const Filtre& retenu) {
  std::vector<long> pids;
  std::error_code erreur;
  for (const auto& entree : fs::directory_iterator("/proc", erreur)) {
    const std::string nom = entree.path().filename().string();
    // /proc also holds entries that are not processes; digits alone make a name fit for stol.
    if (!numerique(nom)) continue;
    const auto etat = etat_processus(entree.path());
    if (etat_vivant(etat) && retenu(entree.path(), *etat)) pids.push_back(std::stol(nom));
  }
  return pids;
}

}  // namespace

std::vector<long> processus_du_groupe(long groupe) {
  return processus_vivants(
      [groupe](const fs::path&, const EtatProcessus& etat) { return etat.groupe == groupe; });
}

std::vector<long> processus_dans(const fs::path& dossier) {
  std::error_code erreur;
  // The cwd link holds a resolved path, so a folder reached through a symbolic link must be
  // resolved too before the comparison. Only the folder itself matches, not those below it.
  const fs::path reel = fs::weakly_canonical(dossier, erreur);
  return processus_vivants([&reel](const fs::path& proc, const EtatProcessus&) {
    std::error_code illisible;
    return fs::read_symlink(proc / "cwd", illisible) == reel;
  });
}

std::vector<long> attendre_disparition(const std::function<std::vector<long>()>& liste, milliseconds limite) {
  std::vector<long> restants;
  attendre_que(
      [&] {
        // Overwritten at each look, so after a timeout it holds the list of the last one.
        restants = liste();
        return restants.empty();
      },
      limite);
  return restants;
}

std::vector<long> vivants_parmi(const std::vector<long>& pids) {
  std::vector<long> vivants;
  for (const long pid : pids) {
    if (etat_vivant(etat_processus(fs::path("/proc") / std::to_string(pid)))) vivants.push_back(pid);
  }
  return vivants;
}

std::string ou_en_est(long pid) {
  const fs::path dossier = fs::path("/proc") / std::to_string(pid);
  std::error_code erreur;
  std::string etat = "programme " + fs::read_symlink(dossier / "exe", erreur).string();
  for (const auto& fil : fs::directory_iterator(dossier / "task", erreur)) {
    etat += "; fil " + fil.path().filename().string() + " " + lire(fil.path() / "wchan");
    // The first word is the call's number, or "running" for a thread that is not blocked; an
    // unreadable file adds nothing.
    std::istringstream syscall(lire(fil.path() / "syscall"));
    std::string numero;
    if (syscall >> numero) etat += " (appel " + numero + ")";
  }
  return etat;
}

bool processus_present(long pid) { return fs::exists(fs::path("/proc") / std::to_string(pid)); }

bool attendre_que(const std::function<bool()>& condition, milliseconds limite) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  // The condition is tested before the clock, so it is looked at even with a limit of 0, and once
  // more after the last sleep.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= fin) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

const std::vector<FaconDeQuitter>& facons_de_quitter() {
  // The keys are the bytes a terminal sends. In line mode the terminal itself turns \x03 into
  // SIGINT; out of it, the program reads the byte.
  static const std::vector<FaconDeQuitter> facons = {{"Ctrl-C", "\x03", 0},
                                                     {"Ctrl-D", "\x04", 0},
                                                     {"SIGTERM", "", SIGTERM},
                                                     {"SIGSEGV", "", SIGSEGV},
                                                     {"SIGHUP", "", SIGHUP}};
  return facons;
}

pid_t lancer_dans_un_terminal(const std::vector<std::string>& argv,
                              const std::vector<std::pair<std::string, std::string>>& env,
                              const std::vector<std::string>& a_retirer, int& maitre) {
  // Everything the child needs is built here: between fork and exec it may only make
  // async-signal-safe calls, since another thread of the test (a fixture server) may hold the
  // allocator's or the environment's lock at the fork, and the child would wait on it forever.
  const auto variables = environnement(env, a_retirer);
  // These point into argv and variables, which must stay alive and unchanged until the exec; each
  // array ends with the null that execve requires.
  std::vector<char*> arguments, envp;
  for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  for (const auto& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  winsize taille{30, 100, 0, 0};
  const pid_t enfant = ::forkpty(&maitre, nullptr, nullptr, &taille);
  if (enfant < 0) echec_systeme(errno, "forkpty");
  // _exit rather than exit: the child must not run the test's exit handlers or flush its copied
  // buffers.
  if (enfant == 0) {
    ::execve(arguments[0], arguments.data(), envp.data());
    ::_exit(127);
  }
  return enfant;
}

SortieDeTerminal quitter_un_terminal(const std::vector<std::string>& argv,
                                     const std::vector<std::pair<std::string, std::string>>& env,
                                     const std::vector<std::string>& a_retirer, const std::string& pret,
                                     const FaconDeQuitter& facon) {
  int maitre = -1;
  const pid_t enfant = lancer_dans_un_terminal(argv, env, a_retirer, maitre);
  SortieDeTerminal fin;
  // False once the terminal has nothing more to give (the program ended and closed it).
  const auto lire = [&](int delai_ms) {
    char tampon[4096];
    pollfd attente{maitre, POLLIN, 0};
    // With a positive delay, one chunk is enough and the caller can look at its condition again;
    // with 0, the loop goes on until nothing is waiting.
    while (::poll(&attente, 1, delai_ms) > 0) {
      const ssize_t n = ::read(maitre, tampon, sizeof tampon);
      // On Linux, reading the master side fails once the program's side is closed, so an error
      // here means the end.
      if (n <= 0) return false;
      fin.sortie.append(tampon, static_cast<std::size_t>(n));
      if (delai_ms > 0) return true;
    }
    return true;
  };
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Searches all the output so far, so text split between two reads is still found.
  const auto attendu = [&] { return fin.sortie.find(pret) != std::string::npos; };
  while (!attendu() && std::chrono::steady_clock::now() < limite && lire(100)) {
  }
  fin.pret = attendu();
  // Added after pret is settled, so the note cannot count as the awaited text, and before the
  // signal, while the process can still be examined.
  if (!fin.pret) fin.sortie += "\n[jamais prêt : " + ou_en_est(enfant) + "]";
  termios mode{};
  // Has to be read before the program is told to stop, as it may restore the mode on its way out.
  fin.brut_pendant = ::tcgetattr(maitre, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
  if (facon.signal != 0)
    ::kill(enfant, facon.signal);
  else
    (void)!::write(maitre, facon.touches.data(), facon.touches.size());
  pid_t fini = 0;
  // 400 rounds of up to 50 ms make the 20 s. Reading goes on meanwhile because a program blocked
  // on a full terminal could not end; once the terminal is closed lire returns at once, and the
  // sleep keeps the rounds from running out immediately.
  for (int essai = 0; essai < 400 && (fini = ::waitpid(enfant, &fin.etat, WNOHANG)) == 0; ++essai)
    if (!lire(50)) std::this_thread::sleep_for(milliseconds(50));
  fin.fini = fini == enfant;
  // The second waitpid blocks, so that the killed child is reaped and etat is filled in.
  if (!fin.fini) {
    ::kill(enfant, SIGKILL);
    ::waitpid(enfant, &fin.etat, 0);
  }
  // Takes what was written just before the end; the mode is then read while the master is still
  // open.
  lire(0);
  fin.ligne_apres =
      ::tcgetattr(maitre, &mode) == 0 && (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
  ::close(maitre);
  return fin;
}

}  // namespace velquin::tests
