#include "velquin/cli/console/presse_papiers.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <thread>

#include "velquin/support/processus.hpp"

extern char** environ;

namespace velquin::cli::console {

namespace {

constexpr std::string_view BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::chrono::milliseconds PAS_ATTENTE{10};

// Constant data that is never destroyed: a copy still running on its own thread when the program
// exits reads it after the exit handlers have run.
constexpr std::array<std::array<std::string_view, 3>, 4> CANDIDATS = {{
    {"pbcopy"},
    {"wl-copy"},
    {"xclip", "-selection", "clipboard"},
    {"xsel", "--clipboard", "--input"},
}};

std::string base64(std::string_view octets) {
  std::string sortie;
  sortie.reserve((octets.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < octets.size(); i += 3) {
    const std::size_t reste = std::min<std::size_t>(3, octets.size() - i);
    std::uint32_t bloc = 0;
    for (std::size_t k = 0; k < 3; ++k)
      bloc = (bloc << 8) | (k < reste ? static_cast<unsigned char>(octets[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k)
      sortie.push_back(k <= reste ? BASE64[(bloc >> (18 - 6 * k)) & 0x3f] : '=');
  }
  return sortie;
}

// The program in a process group of its own, the text on its input, its output thrown away: a
// clipboard program on X or Wayland leaves a process behind to serve the text, which must neither
// hold a pipe of ours nor be killed when the program itself returns in time. True when it ended
// with status 0 within the limit; past it, its group is killed.
bool donner_au_programme(const std::vector<std::string>& argv, std::string_view texte) {
  int tube[2];
  if (::pipe2(tube, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, tube[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributs;
  posix_spawnattr_init(&attributs);
  posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributs, 0);
  std::vector<char*> arguments;
  for (const auto& mot : argv) arguments.push_back(const_cast<char*>(mot.c_str()));
  arguments.push_back(nullptr);
  pid_t pid = -1;
  const int erreur = ::posix_spawnp(&pid, arguments[0], &actions, &attributs, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributs);
  ::close(tube[0]);
  if (erreur == 0) support::ecrire_sans_sigpipe(tube[1], texte);
  ::close(tube[1]);
  if (erreur != 0) return false;
  const auto limite = std::chrono::steady_clock::now() + DELAI_PRESSE_PAPIERS;
  int statut = 0;
  while (::waitpid(pid, &statut, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= limite) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &statut, 0);
      return false;
    }
    std::this_thread::sleep_for(PAS_ATTENTE);
  }
  return WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
}

}  // namespace

std::string sequence_presse_papiers(std::string_view texte) {
  return "\x1b]52;c;" + base64(texte) + "\x1b\\";
}

std::vector<std::vector<std::string>> programmes_presse_papiers() {
  std::vector<std::vector<std::string>> presents;
  for (const auto& candidat : CANDIDATS) {
    if (!support::chercher_programme(candidat.front())) continue;
    auto& argv = presents.emplace_back();
    for (const auto mot : candidat)
      if (!mot.empty()) argv.emplace_back(mot);
  }
  return presents;
}

void donner_aux_programmes(std::string_view texte) {
  for (const auto& programme : programmes_presse_papiers())
    if (donner_au_programme(programme, texte)) return;
}

}  // namespace velquin::cli::console
