#pragma once
// Test helper for the console: a standard stream replaced for a while by a pseudo-terminal (so that
// colours are on, as for a user at a terminal) or by a file (a redirected output), with what was
// written read back.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "commun/aides_tests.hpp"

namespace velquin::tests {

// While it lives, descriptor `fd` (1 or 2) writes into a pseudo-terminal of `colonnes` x `lignes`
// in raw mode (no CR added) or into a file. texte() flushes and returns all that was written.
class CaptureSortie {
 public:
  enum class Vers { terminal, fichier };

  explicit CaptureSortie(Vers vers, int fd = STDOUT_FILENO, unsigned short colonnes = 100,
                         unsigned short lignes = 30)
      : fd_(fd) {
    vider_flux();
    sauvegarde_ = ::dup(fd_);
    int cible = -1;
    if (vers == Vers::terminal) {
      int esclave = -1;
      winsize taille{lignes, colonnes, 0, 0};
      if (::openpty(&maitre_, &esclave, nullptr, nullptr, &taille) != 0) throw std::runtime_error("openpty");
      termios modes{};
      ::tcgetattr(esclave, &modes);
      ::cfmakeraw(&modes);
      ::tcsetattr(esclave, TCSANOW, &modes);
      cible = esclave;
      lecteur_ = std::thread([this] { lire_maitre(); });
    } else {
      fichier_ = std::tmpfile();
      cible = ::fileno(fichier_);
    }
    ::dup2(cible, fd_);
    if (vers == Vers::terminal) ::close(cible);
  }

  ~CaptureSortie() {
    restaurer();
    if (fichier_) std::fclose(fichier_);
  }
  CaptureSortie(const CaptureSortie&) = delete;
  CaptureSortie& operator=(const CaptureSortie&) = delete;

  // Puts the stream back; what was written stays readable with texte().
  void restaurer() {
    if (sauvegarde_ < 0) return;
    vider_flux();
    if (lecteur_.joinable()) ecrire_repere();
    ::dup2(sauvegarde_, fd_);
    ::close(sauvegarde_);
    sauvegarde_ = -1;
    if (lecteur_.joinable()) {
      attendre_repere();
      fin_ = true;
      lecteur_.join();
      ::close(maitre_);
    }
  }

  std::string texte() {
    if (sauvegarde_ >= 0) {
      vider_flux();
      if (lecteur_.joinable()) {
        ecrire_repere();
        attendre_repere();
      }
    }
    if (fichier_) {
      std::string lu;
      std::rewind(fichier_);
      char tampon[4096];
      std::size_t n = 0;
      while ((n = std::fread(tampon, 1, sizeof tampon, fichier_)) > 0) lu.append(tampon, n);
      return lu;
    }
    const std::lock_guard garde(verrou_);
    return recu_;
  }

 private:
  static constexpr std::string_view REPERE =
      "\x01"
      "fin-de-capture"
      "\x01";

  void vider_flux() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
  }

  void ecrire_repere() { (void)!::write(fd_, REPERE.data(), REPERE.size()); }

  // Waits until the marker came through, then removes it: everything written before it is in.
  void attendre_repere() {
    for (int essai = 0; essai < 500; ++essai) {
      {
        const std::lock_guard garde(verrou_);
        if (const auto pos = recu_.find(REPERE); pos != std::string::npos) {
          recu_.erase(pos, REPERE.size());
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  void lire_maitre() {
    char tampon[4096];
    while (!fin_) {
      pollfd attente{maitre_, POLLIN, 0};
      if (::poll(&attente, 1, 20) <= 0) continue;
      const ssize_t n = ::read(maitre_, tampon, sizeof tampon);
      if (n <= 0) {  // the terminal side is closed once the stream is restored
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const std::lock_guard garde(verrou_);
      recu_.append(tampon, static_cast<std::size_t>(n));
    }
  }

  int fd_;
  int sauvegarde_ = -1;
  int maitre_ = -1;
  std::FILE* fichier_ = nullptr;
  std::thread lecteur_;
  std::atomic<bool> fin_{false};
  std::mutex verrou_;
  std::string recu_;
};

}  // namespace velquin::tests
