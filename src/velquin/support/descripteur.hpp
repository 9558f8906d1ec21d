#pragma once
// File descriptors: one that closes itself, and writing every byte to one.

#include <unistd.h>

#include <string_view>
#include <utility>

namespace velquin::support {

class Descripteur {
 public:
  Descripteur() = default;
  explicit Descripteur(int fd) : fd_(fd) {}
  Descripteur(Descripteur&& autre) noexcept : fd_(std::exchange(autre.fd_, -1)) {}
  Descripteur& operator=(Descripteur&& autre) noexcept {
    if (this != &autre) {
      fermer();
      fd_ = std::exchange(autre.fd_, -1);
    }
    return *this;
  }
  Descripteur(const Descripteur&) = delete;
  Descripteur& operator=(const Descripteur&) = delete;
  ~Descripteur() { fermer(); }

  int fd() const { return fd_; }
  bool ouvert() const { return fd_ >= 0; }
  int liberer() && { return std::exchange(fd_, -1); }
  void fermer() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Writes every byte to `fd`, again after an interruption by a signal; stops at another failure and
// then returns false, errno telling why (EIO when write(2) wrote nothing without an error).
// Async-signal-safe (write(2) only), so that a signal handler may put the terminal back with it.
bool ecrire_tout(int fd, std::string_view octets);

}  // namespace velquin::support
