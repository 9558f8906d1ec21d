/*
 * Runs velquin on a pseudo-terminal and plays a script of keys against what it displays. One loop
 * both drains the output and checks whether the next reaction is due, so the program is not left
 * blocked on a full terminal while the script waits. The loop ends when the terminal closes or the
 * time limit passes, and the child is then reaped for its exit status.
 */
#include "commun/terminal_tests.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "commun/aides_tests.hpp"

namespace velquin::tests {

using namespace std::chrono_literals;

// The piped runs of Lancement remove the same list. A test can still set one of these through
// Lancement's `env`, which is added after the removal.
const std::vector<std::string> VARIABLES_RETIREES_LANCEMENT = {"OLLAMA_MODEL",
                                                               "OLLAMA_API_KEY",
                                                               "VELQUIN_WORKSPACE",
                                                               "VELQUIN_READ_ONLY",
                                                               "VELQUIN_VERSION",
                                                               "MAX_TOOL_ROUNDS",
                                                               "NO_COLOR",
                                                               "COLUMNS",
                                                               "LINES",
                                                               "VELQUIN_SANDBOX",
                                                               "VELQUIN_SANDBOX_BACKEND",
                                                               "VELQUIN_SANDBOX_NETWORK",
                                                               "VELQUIN_RUN_MODE",
                                                               "VELQUIN_YES",
                                                               "VELQUIN_CONFIRM_RUN"};

namespace {

bool lit_touche_par_touche(int maitre) {
  termios mode{};
  // ICANON is the line-by-line mode; a failed query counts as not ready.
  return ::tcgetattr(maitre, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
}

}  // namespace

SortieTerminal dans_un_terminal(const std::vector<std::string>& arguments,
                                const std::vector<std::pair<std::string, std::string>>& env,
                                const std::vector<Reaction>& reactions) {
  std::vector<std::string> argv = {binaire_velquin()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  int maitre = -1;
  const pid_t enfant = lancer_dans_un_terminal(argv, env, VARIABLES_RETIREES_LANCEMENT, maitre);
  SortieTerminal sortie;
  const auto limite = std::chrono::steady_clock::now() + 60s;
  // `vu` is where the search for the next text begins. If two reactions wait for the same prompt
  // and the first match ends at 11, the second needs a prompt at 11 or later.
  std::size_t reaction = 0, vu = 0;
  while (std::chrono::steady_clock::now() < limite) {
    pollfd attente{maitre, POLLIN, 0};
    // The 20 ms wait keeps the loop turning when no output comes, because the keyboard mode and
    // `quand` can change without any.
    if (::poll(&attente, 1, 20) > 0) {
      char tampon[4096];
      const ssize_t n = ::read(maitre, tampon, sizeof tampon);
      // Linux reports the closing of the other side as a read error rather than an end of file, so
      // a negative result also ends the run normally.
      if (n <= 0) break;
      sortie.texte.append(tampon, static_cast<std::size_t>(n));
    }
    if (reaction == reactions.size()) continue;
    const Reaction& suivante = reactions[reaction];
    // The search covers the accumulated text, so a match split between two reads is still found.
    // An empty `apres` matches at once.
    const auto pos = sortie.texte.find(suivante.apres, vu);
    if (pos == std::string::npos || (suivante.en_cbreak && !lit_touche_par_touche(maitre))) continue;
    if (suivante.quand && !suivante.quand()) continue;
    // Moved only once the conditions above hold; until then the same text is found again on the
    // next turn.
    vu = pos + suivante.apres.size();
    (void)!::write(maitre, suivante.touches.data(), suivante.touches.size());
    sortie.touches_tapees.push_back(std::chrono::steady_clock::now());
    ++reaction;
  }
  sortie.fin = std::chrono::steady_clock::now();
  const bool trop_long = std::chrono::steady_clock::now() >= limite;
  if (trop_long) {
    // The child's state is recorded before the kill, which would change it.
    sortie.texte += "\n[délai dépassé : " + ou_en_est(enfant) + "]";
    ::kill(enfant, SIGKILL);
  }
  ::close(maitre);
  int etat = 0;
  ::waitpid(enfant, &etat, 0);
  // A timeout or a death by signal gives -1; only a normal exit passes its own code on.
  sortie.statut = !trop_long && WIFEXITED(etat) ? WEXITSTATUS(etat) : -1;
  return sortie;
}

}  // namespace velquin::tests
