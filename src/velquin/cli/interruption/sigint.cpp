/*
 * Turns SIGINT into a byte in a pipe, so that waiting for Ctrl-C becomes a poll on two
 * descriptors. executer_interruptible polls that pipe beside one its worker writes to when it
 * ends; lire polls it beside standard input. Both empty the pipe through consommer before they act
 * on the interruption. The handler finds the pipe through a file-level variable, which holds the
 * descriptor of the guard built last.
 */
#include "velquin/cli/interruption/sigint.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace velquin::cli::interruption {

namespace {

std::atomic<int> g_ecriture{-1};
struct sigaction g_precedente {};

void sur_sigint(int) {
  const int fd = g_ecriture.load();
  if (fd >= 0) {
    const char octet = 1;
    [[maybe_unused]] auto n = ::write(fd, &octet, 1);
  }
}

void non_bloquant(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Waits until one of the descriptors is readable; returns its index.
int attendre(std::initializer_list<int> descripteurs) {
  pollfd attente[2];
  int n = 0;
  for (int fd : descripteurs) attente[n++] = pollfd{fd, POLLIN, 0};
  while (true) {
    if (::poll(attente, n, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    // The first descriptor listed wins when both are ready: a finished worker goes before a
    // pending Ctrl-C, whose byte stays in the pipe. A hang-up also counts as ready.
    for (int i = 0; i < n; ++i) {
      if (attente[i].revents != 0) return i;
    }
  }
}

}  // namespace

GardeSigint::GardeSigint() {
  int tube[2];
  if (::pipe2(tube, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  lecture_ = tube[0];
  ecriture_ = tube[1];
  // A blocking read end would hang consommer once the pipe is empty; a blocking write end would
  // hang the handler once it is full.
  non_bloquant(lecture_);
  non_bloquant(ecriture_);
  // Published before the handler is installed, so the first signal already finds the pipe.
  g_ecriture.store(ecriture_);
  struct sigaction action {};
  action.sa_handler = sur_sigint;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(SIGINT, &action, &g_precedente);
}

GardeSigint::~GardeSigint() {
  ::sigaction(SIGINT, &g_precedente, nullptr);
  g_ecriture.store(-1);
  ::close(lecture_);
  ::close(ecriture_);
}

bool GardeSigint::consommer() {
  char tampon[64];
  bool recu = false;
  while (::read(lecture_, tampon, sizeof tampon) > 0) recu = true;
  return recu;
}

void executer_interruptible(GardeSigint& garde, const std::function<void()>& travail,
                            const std::function<void()>& sur_interruption) {
  int tube[2];
  if (::pipe2(tube, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  std::exception_ptr erreur;
  {
    // Joined at the end of this block, so the pipe is still open for the final write and erreur is
    // read only after the worker has ended.
    std::jthread ouvrier([&] {
      try {
        travail();
      } catch (...) {
        erreur = std::current_exception();
      }
      const char octet = 1;
      [[maybe_unused]] auto n = ::write(tube[1], &octet, 1);
    });
    while (attendre({tube[0], garde.descripteur()}) == 1) {
      if (garde.consommer()) sur_interruption();
    }
  }
  ::close(tube[0]);
  ::close(tube[1]);
  if (erreur) std::rethrow_exception(erreur);
}

std::optional<std::string> LecteurLignes::lire() {
  while (true) {
    if (auto fin = tampon_.find('\n'); fin != std::string::npos) {
      std::string ligne = tampon_.substr(0, fin);
      tampon_.erase(0, fin + 1);
      return ligne;
    }
    // A last line without a line break still counts: "a\nb" gives "a", then "b", then nothing.
    if (fin_) {
      if (tampon_.empty()) return std::nullopt;
      return std::exchange(tampon_, {});
    }
    if (attendre({STDIN_FILENO, garde_.descripteur()}) == 1) {
      if (garde_.consommer()) return std::nullopt;
      continue;
    }
    char morceau[4096];
    const ssize_t n = ::read(STDIN_FILENO, morceau, sizeof morceau);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      fin_ = true;
    else
      tampon_.append(morceau, static_cast<std::size_t>(n));
  }
}

}  // namespace velquin::cli::interruption
