#include "velquin/filesystem/operations/lister.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "velquin/filesystem/operations/parcours.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::filesystem::operations {

namespace {

struct Entree {
  std::filesystem::path chemin;
  std::string nom;
  bool a_suivre = false;  // a folder that is not a link: a recursive listing enters it
};

// Whether the entry is a folder, links followed. One gone or unreachable through a broken or looping
// link is not; any other failure is the caller's to report.
bool mene_a_un_dossier(const std::filesystem::path& chemin) {
  struct stat infos {};
  if (::stat(chemin.c_str(), &infos) == 0) return S_ISDIR(infos.st_mode);
  const int erreur = errno;
  if (erreur != ENOENT && erreur != ENOTDIR && erreur != ELOOP)
    throw std::system_error(erreur, std::generic_category(), chemin.string());
  return false;
}

// Type and size as the listing shows them. The size is the entry's own, as `ls -l` gives it: a link's
// target may lie outside the workspace, and its size is none of the model's business.
void decrire(const std::filesystem::path& chemin, support::Json& objet) {
  const bool dossier = mene_a_un_dossier(chemin);
  objet["type"] = dossier ? "dir" : "file";
  struct stat infos {};
  const bool taille =
      !dossier && ::lstat(chemin.c_str(), &infos) == 0 && (S_ISREG(infos.st_mode) || S_ISLNK(infos.st_mode));
  objet["size_bytes"] = taille ? support::Json(infos.st_size) : support::Json(nullptr);
}

// A folder's entries sorted by name. Raw names compare byte by byte, which is code-point order for
// UTF-8. `garder` chooses the entries; a read error either throws (`strict`) or ends the list.
template <typename Garder>
std::vector<Entree> entrees_triees(const std::filesystem::path& dossier, bool strict, Garder garder) {
  std::vector<Entree> entrees;
  std::error_code erreur;
  std::filesystem::directory_iterator it(dossier, erreur);
  for (const std::filesystem::directory_iterator fin; !erreur && it != fin; it.increment(erreur)) {
    const std::string& natif = it->path().native();
    std::string nom = natif.substr(natif.rfind('/') + 1);
    if (!garder(nom)) continue;
    std::error_code ignoree;
    const bool a_suivre = !it->is_symlink(ignoree) && it->is_directory(ignoree);
    entrees.push_back({it->path(), std::move(nom), a_suivre});
  }
  if (erreur && strict) throw std::filesystem::filesystem_error("lecture du dossier", dossier, erreur);
  std::sort(entrees.begin(), entrees.end(), [](const Entree& a, const Entree& b) { return a.nom < b.nom; });
  return entrees;
}

support::Json liste_plate(const std::filesystem::path& dossier) {
  support::Json entrees = support::Json::array();
  for (const Entree& entree : entrees_triees(dossier, true, [](const std::string&) { return true; })) {
    support::Json objet = {{"name", support::reparer_utf8(entree.nom)}};
    decrire(entree.chemin, objet);
    entrees.push_back(std::move(objet));
  }
  return entrees;
}

// A depth-first walk that visits each folder's entries in name order yields the whole tree in path
// order, every entry coming right before those below it; so the listing can stop at its cap without
// walking, let alone sorting, everything below the folder.
class ListeRecursive {
 public:
  explicit ListeRecursive(long max_depth) : max_depth_(max_depth) {}

  void parcourir(const std::filesystem::path& dossier, const std::string& prefixe, long profondeur) {
    const auto garder = [](const std::string& nom) { return !skip_dir(nom); };
    for (const Entree& entree : entrees_triees(dossier, false, garder)) {
      if (complete()) return;
      const std::string relatif = prefixe.empty() ? entree.nom : prefixe + "/" + entree.nom;
      support::Json objet = {{"path", support::reparer_utf8(relatif)}};
      decrire(entree.chemin, objet);
      entrees_.push_back(std::move(objet));
      if (entree.a_suivre && profondeur < max_depth_) parcourir(entree.chemin, relatif, profondeur + 1);
    }
  }

  bool complete() const { return entrees_.size() >= MAX_ENTREES_RECURSIVES; }
  support::Json& entrees() { return entrees_; }

 private:
  long max_depth_;
  support::Json entrees_ = support::Json::array();
};

}  // namespace

support::Json list_entries(std::string_view path, bool recursive, long max_depth,
                           const std::optional<std::filesystem::path>& base) {
  const std::filesystem::path cible = resolve(path, base);
  const std::string affiche = support::reparer_utf8(cible.native());
  if (!safe_is_dir(cible)) return {{"error", "répertoire introuvable: " + affiche}};
  if (!recursive) return {{"path", affiche}, {"entries", liste_plate(cible)}};

  ListeRecursive liste(max_depth);
  if (max_depth >= 1) liste.parcourir(cible, "", 1);
  const bool tronque = liste.complete();
  return {{"path", affiche},
          {"recursive", true},
          {"entries", std::move(liste.entrees())},
          {"truncated", tronque}};
}

}  // namespace velquin::filesystem::operations
