#include "velquin/support/bibliotheque_dynamique.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "velquin/support/descripteur.hpp"

// The bounds of the shared object the self-contained executable carries (bibliotheques_embarquees.S,
// linked into that executable only); null in every other program.
extern "C" {
extern const unsigned char velquin_bibliotheques_debut[] __attribute__((weak));
extern const unsigned char velquin_bibliotheques_fin[] __attribute__((weak));
}

namespace velquin::support {

namespace {

[[noreturn]] void echec(const char* nom, const std::string& raison) {
  throw std::runtime_error(std::string(nom) + " introuvable : " + raison);
}

// A failed system call while preparing the carried object; errno tells why.
[[noreturn]] void echec_integrees(const char* nom, const char* etape) {
  echec(nom, std::string("bibliothèques intégrées : ") + etape + " : " + std::strerror(errno));
}

// A memory file the carried object can be loaded from. MFD_EXEC (Linux 6.3, not yet in the C
// library's headers) keeps a system that seals memory files against execution by default from
// sealing this one; an older kernel refuses the flag and has no such default.
int fichier_memoire(const char* nom) {
  constexpr unsigned int MFD_EXEC_LINUX = 0x0010U;
  const unsigned int drapeaux = MFD_CLOEXEC | MFD_ALLOW_SEALING;
  int fd = ::memfd_create("velquin-bibliotheques", drapeaux | MFD_EXEC_LINUX);
  if (fd < 0 && errno == EINVAL) fd = ::memfd_create("velquin-bibliotheques", drapeaux);
  if (fd < 0) echec_integrees(nom, "memfd_create");
  return fd;
}

// The carried object is copied into an anonymous memory file, sealed, and opened through its
// descriptor: nothing is written to disk, and no other file can take its place between the copy and
// the loading.
void* ouvrir_embarquee(const char* nom) {
  const Descripteur fichier(fichier_memoire(nom));
  const int fd = fichier.fd();
  const std::string_view octets(
      reinterpret_cast<const char*>(velquin_bibliotheques_debut),
      static_cast<std::size_t>(velquin_bibliotheques_fin - velquin_bibliotheques_debut));
  // One call maps the whole copy's source (page-aligned by bibliotheques_embarquees.S) rather than one
  // page fault per 64 KiB of it.
  ::madvise(const_cast<char*>(octets.data()), octets.size(), MADV_POPULATE_READ);
  if (!ecrire_tout(fd, octets)) echec_integrees(nom, "copie");
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0)
    echec_integrees(nom, "scellement");
  // Through /proc: the C library opens a shared object by path only.
  void* poignee = ::dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (poignee == nullptr) echec(nom, std::string("bibliothèques intégrées (/proc monté ?) : ") + ::dlerror());
  return poignee;
}

void* ouvrir(const char* fichier, const char* nom) {
  if (velquin_bibliotheques_debut != nullptr) {
    // Opened once for all the libraries it holds; a failure is tried again at the next use.
    static void* const embarquee = ouvrir_embarquee(nom);
    return embarquee;
  }
  void* poignee = ::dlopen(fichier, RTLD_NOW | RTLD_LOCAL);
  if (poignee == nullptr) echec(nom, ::dlerror());
  return poignee;
}

}  // namespace

Bibliotheque::Bibliotheque(const char* fichier, const char* nom)
    : poignee_(ouvrir(fichier, nom)), nom_(nom) {}

void* Bibliotheque::adresse(const char* symbole) const {
  void* trouve = ::dlsym(poignee_, symbole);
  if (trouve == nullptr)
    throw std::runtime_error(std::string(nom_) + " incomplète : " + symbole + " introuvable");
  return trouve;
}

}  // namespace velquin::support
