#include "velquin/livraison/installation.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "velquin/livraison/erreur.hpp"

namespace velquin::livraison {

namespace {

bool tout_ecrire(int fd, const std::string& contenu) {
  std::size_t ecrits = 0;
  while (ecrits < contenu.size()) {
    const ssize_t n = ::write(fd, contenu.data() + ecrits, contenu.size() - ecrits);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    ecrits += static_cast<std::size_t>(n);
  }
  return true;
}

// A file left at that name by an interrupted update, or planted there, is removed, never opened:
// O_EXCL with O_NOFOLLOW then creates a fresh file and follows no link.
bool ecrire_temporaire(const std::string& contenu, const std::filesystem::path& temporaire) {
  ::unlink(temporaire.c_str());
  const int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ecrit = tout_ecrire(fd, contenu) && ::fchmod(fd, 0755) == 0 && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ecrit;
}

}  // namespace

void installer_binaire(const std::string& contenu, const std::filesystem::path& destination) {
  std::error_code erreur;
  const std::filesystem::path dossier = destination.parent_path();
  if (!dossier.empty()) std::filesystem::create_directories(dossier, erreur);
  const std::filesystem::path temporaire = destination.string() + ".nouveau";
  if (erreur || !ecrire_temporaire(contenu, temporaire) ||
      std::rename(temporaire.c_str(), destination.c_str()) != 0) {
    ::unlink(temporaire.c_str());
    throw LivraisonError(REMPLACEMENT_IMPOSSIBLE);
  }
}

}  // namespace velquin::livraison
