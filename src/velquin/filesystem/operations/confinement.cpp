#include "velquin/filesystem/operations/confinement.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <system_error>
#include <vector>

#include "velquin/filesystem/operations/resoudre.hpp"

namespace velquin::filesystem::operations {

namespace fs = std::filesystem;

namespace {

constexpr int LIENS_MAX = 40;

std::atomic<bool> sans_openat2{false};

void empiler_devant(std::deque<fs::path>& a_faire, const fs::path& cible) {
  const fs::path relatif = cible.relative_path();
  std::vector<fs::path> composants(relatif.begin(), relatif.end());
  a_faire.insert(a_faire.begin(), composants.begin(), composants.end());
}

bool sort_par_le_haut(const fs::path& relatif) {
  for (const auto& composant : relatif) {
    if (composant == "..") return true;
  }
  return relatif.is_absolute();
}

// A descriptor opened with O_PATH and O_NOFOLLOW may name the link itself; such an access must fail
// like any other meeting a link.
int refuser_lien(int fd, int flags, int& erreur) {
  if (fd < 0 || (flags & O_PATH) == 0) return fd;
  struct stat infos {};
  if (::fstat(fd, &infos) == 0 && S_ISLNK(infos.st_mode)) {
    ::close(fd);
    erreur = ELOOP;
    return -1;
  }
  return fd;
}

// The errno of an openat() of `nom` with O_NOFOLLOW that just failed: O_DIRECTORY reports a link as
// ENOTDIR, told apart here from a file standing where a folder was expected.
int echec_en_route(int dossier, const char* nom) {
  const int erreur = errno;
  struct stat infos {};
  if (erreur == ENOTDIR && ::fstatat(dossier, nom, &infos, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(infos.st_mode))
    return ELOOP;
  return erreur;
}

// The kernel walks the path itself and refuses any link on the way: one call instead of one per
// component. -2 when the call is not available here (ENOSYS: never; EPERM: a filter in front of the
// kernel may refuse it, or the file itself may, which the walk by hand then tells).
int ouvrir_openat2(int dossier, const char* nom, int flags, mode_t mode, int& erreur) {
#ifdef SYS_openat2
  open_how comment{};
  comment.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
  // The call refuses a mode where no file is created; O_TMPFILE includes the bits of O_DIRECTORY.
  const bool creation = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  comment.mode = creation ? mode : 0;
  comment.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, dossier, nom, &comment, sizeof comment);
  if (fd >= 0) return static_cast<int>(fd);
  erreur = errno;
  return erreur == ENOSYS || erreur == EPERM ? -2 : -1;
#else
  (void)dossier, (void)nom, (void)flags, (void)mode;
  erreur = ENOSYS;
  return -2;
#endif
}

// The same walk by hand: each folder opened from the one before, none of them through a link.
int ouvrir_par_composants(int dossier, const fs::path& relatif, int flags, mode_t mode, int& erreur) {
  std::vector<std::string> composants;
  for (const auto& composant : relatif) {
    if (!composant.empty() && composant != ".") composants.push_back(composant.string());
  }
  if (composants.empty()) composants.emplace_back(".");
  support::Descripteur tenu;
  int courant = dossier;
  for (std::size_t i = 0; i + 1 < composants.size(); ++i) {
    support::Descripteur suivant(::openat(courant, composants[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat infos {};
    if (!suivant.ouvert() || ::fstat(suivant.fd(), &infos) != 0) {
      erreur = errno;
      return -1;
    }
    if (!S_ISDIR(infos.st_mode)) {
      erreur = S_ISLNK(infos.st_mode) ? ELOOP : ENOTDIR;
      return -1;
    }
    tenu = std::move(suivant);
    courant = tenu.fd();
  }
  const char* dernier = composants.back().c_str();
  const int fd = ::openat(courant, dernier, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0) return fd;
  erreur = echec_en_route(courant, dernier);
  return -1;
}

}  // namespace

std::optional<std::string_view> detail::relatif_normal(std::string_view chemin, std::string_view racine) {
  if (chemin.size() <= racine.size() + 1 || chemin.substr(0, racine.size()) != racine ||
      chemin[racine.size()] != '/')
    return std::nullopt;
  const std::string_view reste = chemin.substr(racine.size() + 1);
  for (std::size_t debut = 0; debut <= reste.size();) {
    const std::size_t fin = std::min(reste.find('/', debut), reste.size());
    const std::string_view composant = reste.substr(debut, fin - debut);
    if (composant.empty() || composant == "." || composant == "..") return std::nullopt;
    debut = fin + 1;
  }
  return reste;
}

namespace detail {
void forcer_parcours_par_composants(bool oui) { sans_openat2 = oui; }
}  // namespace detail

std::optional<fs::path> resoudre_liens(const fs::path& chemin) {
  const fs::path absolu = chemin.is_absolute() ? chemin : fs::absolute(chemin);
  const fs::path relatif = absolu.relative_path();
  std::deque<fs::path> a_faire(relatif.begin(), relatif.end());
  fs::path resultat = absolu.root_path();
  int liens = 0;
  while (!a_faire.empty()) {
    const fs::path composant = std::move(a_faire.front());
    a_faire.pop_front();
    if (composant.empty() || composant == ".") continue;
    if (composant == "..") {
      resultat = resultat.parent_path();
      continue;
    }
    fs::path candidat = resultat / composant;
    struct stat infos {};
    if (::lstat(candidat.c_str(), &infos) == 0 && S_ISLNK(infos.st_mode)) {
      std::error_code erreur;
      const fs::path cible = fs::read_symlink(candidat, erreur);
      if (erreur || ++liens > LIENS_MAX) return std::nullopt;
      if (cible.is_absolute()) resultat = cible.root_path();
      empiler_devant(a_faire, cible);
      continue;
    }
    resultat = std::move(candidat);
  }
  return resultat;
}

Racine::Racine(const fs::path& workspace)
    : chemin_(resoudre_liens(resoudre_absolu(workspace)).value_or(resoudre_absolu(workspace))),
      dossier_(::open(chemin_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

std::optional<fs::path> Racine::dedans(const fs::path& chemin) const {
  auto resolu = resoudre_liens(chemin);
  if (!resolu || !est_dans(*resolu, chemin_)) return std::nullopt;
  return resolu;
}

int Racine::ouvrir_sans_liens(const fs::path& relatif, int flags, mode_t mode, int& erreur) const {
  if (!dossier_.ouvert()) {
    erreur = ENOENT;
    return -1;
  }
  if (sort_par_le_haut(relatif)) {
    erreur = EXDEV;
    return -1;
  }
  int fd = sans_openat2
               ? -2
               : ouvrir_openat2(dossier_.fd(), relatif.empty() ? "." : relatif.c_str(), flags, mode, erreur);
  if (fd == -2) {
    if (erreur == ENOSYS) sans_openat2 = true;
    fd = ouvrir_par_composants(dossier_.fd(), relatif, flags, mode, erreur);
  }
  return refuser_lien(fd, flags, erreur);
}

int Racine::ouvrir(const fs::path& chemin, int flags, mode_t mode, int& erreur) const {
  // The paths a walk of the workspace hands out are already in normal form below it: they go to the
  // kernel as they stand, without a path object made for them.
  if (const auto reste = detail::relatif_normal(chemin.native(), chemin_.native());
      reste && dossier_.ouvert() && !sans_openat2) {
    // A suffix of the path's own string, so it ends with the string's terminating zero.
    const int fd =
        refuser_lien(ouvrir_openat2(dossier_.fd(), reste->data(), flags, mode, erreur), flags, erreur);
    if (fd >= 0 || (fd == -1 && erreur != ELOOP)) return fd;
  }
  const fs::path normal = chemin.lexically_normal();
  // Most paths hold no link: tried as they stand, they cost one walk and no resolution.
  if (est_dans(normal, chemin_)) {
    const int fd = ouvrir_sans_liens(normal.lexically_relative(chemin_), flags, mode, erreur);
    if (fd >= 0 || erreur != ELOOP) return fd;
  }
  const auto resolu = dedans(normal);
  if (!resolu) {
    erreur = EXDEV;
    return -1;
  }
  return ouvrir_sans_liens(resolu->lexically_relative(chemin_), flags, mode, erreur);
}

std::pair<support::Descripteur, std::string> Racine::parent(const fs::path& chemin, int& erreur) const {
  const fs::path normal = chemin.lexically_normal();
  const std::string nom = normal.filename().string();
  if (nom.empty() || nom == "." || nom == "..") {
    erreur = EINVAL;
    return {};
  }
  const auto dossier = dedans(normal.parent_path());
  if (!dossier) {
    erreur = EXDEV;
    return {};
  }
  support::Descripteur fd(
      ouvrir_sans_liens(dossier->lexically_relative(chemin_), O_PATH | O_DIRECTORY, 0, erreur));
  if (!fd.ouvert()) return {};
  return {std::move(fd), nom};
}

int Racine::creer_dossiers_sans_liens(const fs::path& relatif) const {
  if (!dossier_.ouvert()) return ENOENT;
  if (sort_par_le_haut(relatif)) return EXDEV;
  support::Descripteur tenu;
  int courant = dossier_.fd();
  for (const auto& composant : relatif) {
    if (composant.empty() || composant == ".") continue;
    if (::mkdirat(courant, composant.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    support::Descripteur suivant(
        ::openat(courant, composant.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!suivant.ouvert()) return echec_en_route(courant, composant.c_str());
    tenu = std::move(suivant);
    courant = tenu.fd();
  }
  return 0;
}

int Racine::creer_dossier(const fs::path& chemin, bool parents) const {
  const auto resolu = dedans(chemin);
  if (!resolu) return EXDEV;
  if (parents) {
    struct stat infos {};
    if (::lstat(resolu->c_str(), &infos) == 0) return EEXIST;
    return creer_dossiers_sans_liens(resolu->lexically_relative(chemin_));
  }
  int erreur = 0;
  const auto [dossier, nom] = parent(*resolu, erreur);
  if (!dossier.ouvert()) return erreur;
  return ::mkdirat(dossier.fd(), nom.c_str(), 0777) == 0 ? 0 : errno;
}

int Racine::supprimer(const fs::path& chemin) const {
  int erreur = 0;
  const auto [dossier, nom] = parent(chemin, erreur);
  if (!dossier.ouvert()) return erreur;
  return supprimer_dans(dossier.fd(), nom.c_str());
}

Vidage vider_dossier(int fd) {
  DIR* flux = ::fdopendir(fd);
  if (!flux) {
    const int erreur = errno;
    ::close(fd);
    return {0, erreur};
  }
  // The names first: removing entries while reading the folder may make the listing skip some.
  std::vector<std::string> noms;
  while (const dirent* entree = ::readdir(flux)) {
    const std::string_view nom = entree->d_name;
    if (nom != "." && nom != "..") noms.emplace_back(nom);
  }
  Vidage vidage;
  for (const auto& nom : noms) {
    const int erreur = supprimer_dans(::dirfd(flux), nom.c_str());
    if (erreur == 0)
      ++vidage.retires;
    else if (vidage.premiere_erreur == 0)
      vidage.premiere_erreur = erreur;
  }
  ::closedir(flux);
  return vidage;
}

int supprimer_dans(int dossier, const char* nom) {
  struct stat infos {};
  if (::fstatat(dossier, nom, &infos, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(infos.st_mode)) return ::unlinkat(dossier, nom, 0) == 0 ? 0 : errno;
  const int fd = ::openat(dossier, nom, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  int premiere = vider_dossier(fd).premiere_erreur;
  if (::unlinkat(dossier, nom, AT_REMOVEDIR) != 0 && premiere == 0) premiere = errno;
  return premiere;
}

}  // namespace velquin::filesystem::operations
