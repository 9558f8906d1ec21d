#include "velquin/support/annulation.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velquin::support {

Annulation::Annulation() {
  int tube[2];
  if (::pipe2(tube, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  lecture_ = tube[0];
  ecriture_ = tube[1];
}

Annulation::~Annulation() {
  ::close(lecture_);
  ::close(ecriture_);
}

// One byte at most ever waits in the pipe: it can never fill up, and a reset has one byte to take.
void Annulation::demander() {
  const std::lock_guard verrou(mutex_);
  if (demandee_.exchange(true)) return;
  const char octet = 1;
  while (::write(ecriture_, &octet, 1) < 0 && errno == EINTR) {
  }
}

void Annulation::effacer() {
  const std::lock_guard verrou(mutex_);
  if (!demandee_.exchange(false)) return;
  char octet;
  while (::read(lecture_, &octet, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace velquin::support
