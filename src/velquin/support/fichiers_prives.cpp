/*
 * Replaces, reads and removes files as a whole. A write prepares the folder, fills and syncs a
 * temporary file beside the target, then renames it into place, so a failure on the way leaves the
 * old file untouched. Write failures surface as std::system_error built from errno, while reading
 * answers none and removal stays silent.
 */
#include "velquin/support/fichiers_prives.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace velquin::support {

namespace fs = std::filesystem;

namespace {

// Must directly follow the failed call, since it reads errno.
[[noreturn]] void echec(const fs::path& chemin) {
  throw std::system_error(errno, std::generic_category(), chemin.string());
}

void preparer_dossier(const fs::path& dossier) {
  std::error_code ignoree;
  fs::create_directories(dossier.parent_path(), ignoree);
  if (::mkdir(dossier.c_str(), 0700) == 0) return;
  if (errno != EEXIST) echec(dossier);
  struct stat etat {};
  // Only takes bits away: 0755 becomes 0700, while 0500 grants others nothing and is left alone.
  if (::stat(dossier.c_str(), &etat) == 0 && S_ISDIR(etat.st_mode) && (etat.st_mode & 077) != 0)
    static_cast<void>(::chmod(dossier.c_str(), etat.st_mode & 0700));
}

void tout_ecrire(int fd, std::string_view contenu, const fs::path& chemin) {
  while (!contenu.empty()) {
    const ssize_t ecrit = ::write(fd, contenu.data(), contenu.size());
    if (ecrit < 0) {
      if (errno == EINTR) continue;
      echec(chemin);
    }
    // write may accept only part: 3 bytes out of 10 leave 7 for the next turn.
    contenu.remove_prefix(static_cast<std::size_t>(ecrit));
  }
}

}  // namespace

fs::path dossier_utilisateur() {
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr && *home != '\0' ? home : "/") / ".velquin";
}

void ecrire_fichier_prive(const fs::path& chemin, std::string_view contenu) {
  preparer_dossier(chemin.parent_path());
  // mkstemp makes the file with mode 0600, whatever the umask.
  std::string modele = (chemin.parent_path() / ("." + chemin.filename().string() + ".XXXXXX")).string();
  // mkostemp replaces the X's in place, so it needs a writable buffer ending in NUL.
  std::vector<char> nom(modele.begin(), modele.end());
  nom.push_back('\0');
  const int fd = ::mkostemp(nom.data(), O_CLOEXEC);
  if (fd < 0) echec(chemin);
  const fs::path temporaire(nom.data());
  try {
    tout_ecrire(fd, contenu, chemin);
    // Synced before the rename, or a crash could leave the final name on incomplete data.
    if (::fsync(fd) != 0) echec(chemin);
  } catch (...) {
    ::close(fd);
    ::unlink(temporaire.c_str());
    throw;
  }
  ::close(fd);
  if (::rename(temporaire.c_str(), chemin.c_str()) != 0) {
    // Saved first, since unlink may change errno.
    const int erreur = errno;
    ::unlink(temporaire.c_str());
    throw std::system_error(erreur, std::generic_category(), chemin.string());
  }
}

std::optional<std::string> lire_fichier_prive(const fs::path& chemin) {
  std::ifstream fichier(chemin, std::ios::binary);
  if (!fichier) return std::nullopt;
  std::ostringstream texte;
  texte << fichier.rdbuf();
  // An empty file sets failbit on texte, not on fichier, so it gives an empty string rather than
  // none.
  if (fichier.bad()) return std::nullopt;
  return texte.str();
}

void supprimer_fichier_prive(const fs::path& chemin) noexcept {
  std::error_code ignoree;
  fs::remove(chemin, ignoree);
}

}  // namespace velquin::support
