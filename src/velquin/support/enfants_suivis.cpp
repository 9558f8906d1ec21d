#include "velquin/support/enfants_suivis.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace velquin::support {

namespace {

constexpr std::array SIGNAUX_DE_FIN = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// What the children get between SIGTERM and SIGKILL; the process that was told to end waits meanwhile.
constexpr long GRACE_MS = 500;
constexpr long PAS_MS = 10;

// 0 marks a free slot. Lock-free atomics only: the handler reads them on whatever thread it interrupts.
std::array<std::atomic<int>, ENFANTS_SUIVIS_MAX> g_suivis{};
std::atomic<bool> g_arret{false};
std::array<struct sigaction, SIGNAUX_DE_FIN.size()> g_anciens{};

void signaler_suivis(int signal) {
  for (const auto& suivi : g_suivis) {
    const int pid = suivi.load();
    if (pid > 0 && ::kill(-pid, signal) != 0) ::kill(pid, signal);
  }
}

// Whether every leader has ended; they are not reaped, so their group ids stay theirs.
bool leaders_finis() {
  for (const auto& suivi : g_suivis) {
    const int pid = suivi.load();
    siginfo_t info{};
    if (pid > 0 && ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == 0)
      return false;
  }
  return true;
}

// Only async-signal-safe calls: kill, waitid, nanosleep, sigaction, raise.
void sur_signal_de_fin(int signal) {
  const int erreur = errno;
  g_arret.store(true);
  signaler_suivis(SIGTERM);
  const timespec pas{0, PAS_MS * 1'000'000};
  for (long attendu = 0; attendu < GRACE_MS && !leaders_finis(); attendu += PAS_MS)
    ::nanosleep(&pas, nullptr);
  // Whatever the leaders left in their groups goes too.
  signaler_suivis(SIGKILL);
  for (std::size_t i = 0; i < SIGNAUX_DE_FIN.size(); ++i)
    if (SIGNAUX_DE_FIN[i] == signal) ::sigaction(signal, &g_anciens[i], nullptr);
  ::raise(signal);
  errno = erreur;
}

}  // namespace

void arreter_enfants_sur_signal() {
  static std::once_flag fait;
  std::call_once(fait, [] {
    struct sigaction action {};
    action.sa_handler = sur_signal_de_fin;
    sigemptyset(&action.sa_mask);
    for (const int signal : SIGNAUX_DE_FIN) sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < SIGNAUX_DE_FIN.size(); ++i) {
      if (::sigaction(SIGNAUX_DE_FIN[i], nullptr, &g_anciens[i]) != 0 || g_anciens[i].sa_handler == SIG_IGN)
        continue;
      ::sigaction(SIGNAUX_DE_FIN[i], &action, nullptr);
    }
  });
}

void suivre_enfant(int pid) {
  for (auto& suivi : g_suivis) {
    int libre = 0;
    if (suivi.compare_exchange_strong(libre, pid)) return;
  }
}

// The slot is cleared before the flag is read, and the handler sets the flag before it reads the
// slots: with sequentially consistent atomics, either the handler no longer sees the child or this
// sees the handler, never neither.
bool oublier_enfant(int pid) {
  for (auto& suivi : g_suivis) {
    int attendu = pid;
    if (suivi.compare_exchange_strong(attendu, 0)) break;
  }
  return !g_arret.load();
}

}  // namespace velquin::support
