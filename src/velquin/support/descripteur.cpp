/*
 * Writes a whole buffer to a descriptor, looping over short writes.
 */
#include "velquin/support/descripteur.hpp"

#include <cerrno>

namespace velquin::support {

bool ecrire_tout(int fd, std::string_view octets) {
  while (!octets.empty()) {
    const ssize_t ecrit = ::write(fd, octets.data(), octets.size());
    if (ecrit > 0) {
      // If write takes 3 of 10 bytes, the next turn offers the other 7.
      octets.remove_prefix(static_cast<std::size_t>(ecrit));
    } else if (ecrit == 0) {
      errno = EIO;
      return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace velquin::support
