#include "velquin/cli/terminal/mode_brut.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <mutex>
#include <string_view>

#include "velquin/support/descripteur.hpp"

namespace velquin::cli::terminal {

namespace {

// Written back only after a session that drew (the masked reading changes nothing on the screen).
constexpr std::string_view RESTAURATION = "\x1b[?2004l\x1b[0m\x1b[?25h";
constexpr std::string_view COLLAGE_ACTIF = "\x1b[?2004h";
constexpr std::array SIGNAUX_FATALS = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGHUP, SIGQUIT};

// What a signal handler needs to put the terminal back; only written while no handler can run it
// with a half-written value (before `actif` is set, after it is cleared).
struct Sauvegarde {
  termios mode{};
  int entree = -1;
  int sortie = -1;
  bool collage = false;
  std::array<char, ModeBrut::FIN_MAX> fin{};
  std::size_t taille_fin = 0;
  volatile sig_atomic_t actif = 0;
};
Sauvegarde g_sauvegarde;
std::array<struct sigaction, SIGNAUX_FATALS.size()> g_precedents{};
// Atomic because the handler runs on whichever thread takes the signal, not the one that made the pipe;
// lock-free atomics are safe in a handler and order the pipe's creation before its first write.
std::atomic<int> g_redimension_lecture{-1};
std::atomic<int> g_redimension_ecriture{-1};

// Async-signal-safe: write() and tcsetattr() only.
void restaurer_terminal() {
  if (g_sauvegarde.actif == 0) return;
  g_sauvegarde.actif = 0;
  support::ecrire_tout(g_sauvegarde.sortie, {g_sauvegarde.fin.data(), g_sauvegarde.taille_fin});
  if (g_sauvegarde.collage) support::ecrire_tout(g_sauvegarde.sortie, RESTAURATION);
  ::tcsetattr(g_sauvegarde.entree, TCSANOW, &g_sauvegarde.mode);
}

void sur_signal_fatal(int signal) {
  restaurer_terminal();
  for (std::size_t i = 0; i < SIGNAUX_FATALS.size(); ++i)
    if (SIGNAUX_FATALS[i] == signal) ::sigaction(signal, &g_precedents[i], nullptr);
  ::raise(signal);
}

void sur_redimension(int) {
  const int erreur = errno;
  const char octet = 'w';
  (void)!::write(g_redimension_ecriture.load(std::memory_order_acquire), &octet, 1);
  errno = erreur;
}

void installer_gestionnaires() {
  static std::once_flag fait;
  std::call_once(fait, [] {
    int tube[2] = {-1, -1};
    const bool cree = ::pipe2(tube, O_CLOEXEC | O_NONBLOCK) == 0;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (cree) {
      g_redimension_lecture.store(tube[0], std::memory_order_release);
      g_redimension_ecriture.store(tube[1], std::memory_order_release);
      action.sa_handler = sur_redimension;
      ::sigaction(SIGWINCH, &action, nullptr);
    }
    action.sa_handler = sur_signal_fatal;
    for (std::size_t i = 0; i < SIGNAUX_FATALS.size(); ++i)
      ::sigaction(SIGNAUX_FATALS[i], &action, &g_precedents[i]);
  });
}

}  // namespace

ModeBrut::ModeBrut(int entree, int sortie, bool collage, std::string_view fin) {
  termios mode{};
  if (::isatty(entree) != 1 || ::tcgetattr(entree, &mode) != 0) return;
  installer_gestionnaires();
  g_sauvegarde.mode = mode;
  g_sauvegarde.entree = entree;
  g_sauvegarde.sortie = sortie;
  g_sauvegarde.collage = collage;
  g_sauvegarde.taille_fin = std::min(fin.size(), FIN_MAX);
  std::copy_n(fin.begin(), g_sauvegarde.taille_fin, g_sauvegarde.fin.begin());
  // Output keeps its processing, so that a line feed written by anyone still returns the carriage.
  mode.c_iflag &= static_cast<tcflag_t>(~(BRKINT | ICRNL | INPCK | ISTRIP | IXON));
  mode.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | IEXTEN | ISIG));
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (::tcsetattr(entree, TCSANOW, &mode) != 0) return;
  g_sauvegarde.actif = 1;
  actif_ = true;
  if (collage) support::ecrire_tout(sortie, COLLAGE_ACTIF);
}

ModeBrut::~ModeBrut() {
  if (actif_) restaurer_terminal();
}

int ModeBrut::descripteur_redimension() { return g_redimension_lecture.load(std::memory_order_acquire); }

bool ModeBrut::consommer_redimension() {
  bool redimensionne = false;
  char octets[64];
  const int lecture = descripteur_redimension();
  while (lecture >= 0 && ::read(lecture, octets, sizeof octets) > 0) redimensionne = true;
  return redimensionne;
}

}  // namespace velquin::cli::terminal
