#include "velquin/filesystem/operations/texte_ecriture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <functional>
#include <system_error>
#include <utility>

#include "velquin/filesystem/operations/confinement.hpp"
#include "velquin/filesystem/operations/parcours.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/support/descripteur.hpp"

namespace velquin::filesystem::operations {

namespace {

namespace fs = std::filesystem;

constexpr int LIENS_MAX_ECRITURE = 40;
constexpr std::size_t NB_VERROUS = 64;
// Keeps the temporary name within the system's limit on a file name whatever the target's length.
constexpr std::size_t NOM_TEMPORAIRE_MAX = 100;

std::system_error erreur_systeme(int code, const fs::path& chemin) {
  return {code, std::generic_category(), chemin.string()};
}

// A new file beside `cible`, hidden so that the walks pass over it for the moment it exists. The
// name is unique within the process by the counter and across processes by the pid; O_EXCL settles
// any leftover of a dead process with the same pid.
std::pair<int, std::string> creer_temporaire(int dossier, const std::string& nom, const fs::path& cible) {
  static std::atomic<unsigned long> compteur{0};
  const std::string prefixe =
      "." + nom.substr(0, NOM_TEMPORAIRE_MAX) + ".velquin-" + std::to_string(::getpid()) + "-";
  for (;;) {
    std::string temporaire = prefixe + std::to_string(compteur++);
    const int fd =
        ::openat(dossier, temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return {fd, std::move(temporaire)};
    if (errno != EEXIST) throw erreur_systeme(errno, cible);
  }
}

// The replacement takes over the attributes of the file it replaces. 0 or errno.
int reprendre_attributs(int fd, int dossier, const std::string& nom) {
  struct stat infos {};
  if (::fstatat(dossier, nom.c_str(), &infos, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISREG(infos.st_mode)) return 0;
  if (infos.st_uid != ::geteuid() || infos.st_gid != ::getegid()) {
    // Only a privileged process may give a file to someone else: for any other, the file simply
    // becomes the writer's, as with every program that saves by renaming. Done before fchmod, which
    // a change of owner would partly undo (set-user-ID bits).
    [[maybe_unused]] const int ignore = ::fchown(fd, infos.st_uid, infos.st_gid);
  }
  return ::fchmod(fd, infos.st_mode & 07777) == 0 ? 0 : errno;
}

// The folder that will hold the file `chemin` designates, and the file's name there. Confined, the
// folder is reached from the workspace without following any link, so that a folder swapped for a
// link after the path was judged cannot take the file elsewhere.
std::pair<support::Descripteur, std::string> dossier_de_la_cible(const fs::path& chemin,
                                                                 const Racine* racine) {
  int erreur = 0;
  std::pair<support::Descripteur, std::string> resultat;
  if (racine) {
    const auto cible = racine->dedans(chemin);
    if (cible)
      resultat = racine->parent(*cible, erreur);
    else
      erreur = EXDEV;
  } else {
    const fs::path cible = cible_des_liens(chemin);
    resultat = {support::Descripteur(::open(cible.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
                cible.filename().string()};
    if (!resultat.first.ouvert()) erreur = errno;
  }
  if (!resultat.first.ouvert()) throw erreur_systeme(erreur, chemin);
  return resultat;
}

}  // namespace

fs::path cible_des_liens(const fs::path& chemin) {
  fs::path cible = chemin;
  for (int n = 0; n < LIENS_MAX_ECRITURE; ++n) {
    std::error_code erreur;
    if (!fs::is_symlink(fs::symlink_status(cible, erreur))) return cible;
    const fs::path lien = fs::read_symlink(cible, erreur);
    if (erreur) throw std::system_error(erreur, chemin.string());
    cible = resoudre_absolu(lien.is_absolute() ? lien : cible.parent_path() / lien);
  }
  throw erreur_systeme(ELOOP, chemin);
}

std::unique_lock<std::mutex> verrouiller(const fs::path& chemin) {
  static std::array<std::mutex, NB_VERROUS> verrous;
  const std::size_t code = std::hash<std::string>{}(cible_des_liens(chemin).native());
  return std::unique_lock(verrous[code % NB_VERROUS]);
}

std::string lire_octets(const fs::path& chemin, const Racine* racine) {
  std::string octets;
  std::size_t lus = 0;
  if (const int erreur = lire_dans(chemin, octets, lus, std::string::npos, racine))
    throw erreur_systeme(erreur, chemin);
  octets.resize(lus);
  return octets;
}

void ecrire_atomique(const fs::path& chemin, std::string_view octets, const Racine* racine) {
  const auto [dossier, nom] = dossier_de_la_cible(chemin, racine);
  const auto [fd, temporaire] = creer_temporaire(dossier.fd(), nom, chemin);
  int erreur = reprendre_attributs(fd, dossier.fd(), nom);
  if (erreur == 0 && !support::ecrire_tout(fd, octets)) erreur = errno;
  // Synced before the rename: otherwise a crash soon after could leave the new name on empty data.
  if (erreur == 0 && ::fsync(fd) != 0) erreur = errno;
  if (::close(fd) != 0 && erreur == 0) erreur = errno;
  // The rename replaces the entry itself: a link put in the file's place meanwhile is not followed.
  if (erreur == 0 && ::renameat(dossier.fd(), temporaire.c_str(), dossier.fd(), nom.c_str()) != 0)
    erreur = errno;
  if (erreur != 0) {
    ::unlinkat(dossier.fd(), temporaire.c_str(), 0);
    throw erreur_systeme(erreur, chemin);
  }
}

void ajouter_a_la_fin(const fs::path& chemin, std::string_view octets, const Racine* racine) {
  constexpr int FLAGS = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
  int erreur = 0;
  const int fd = racine ? racine->ouvrir(chemin, FLAGS, 0666, erreur) : ::open(chemin.c_str(), FLAGS, 0666);
  if (fd < 0) throw erreur_systeme(racine ? erreur : errno, chemin);
  erreur = support::ecrire_tout(fd, octets) ? 0 : errno;
  if (::close(fd) != 0 && erreur == 0) erreur = errno;
  if (erreur != 0) throw erreur_systeme(erreur, chemin);
}

}  // namespace velquin::filesystem::operations
