#pragma once
// Keeping velquin's own file accesses inside the workspace, whatever links, ".." components or races
// the tree holds.
//
// A path is judged by where it finally leads: every component resolved, links followed one after
// the other, a dangling link to the path it names. Judging is not enough on its own: the model's
// commands (and sub-agents running beside each other) may swap a folder for a link between the
// judgement and the access. So every access starts from a descriptor of the workspace and walks the
// judged path without following any link; a link that appeared meanwhile makes the access fail, it
// never leads it elsewhere.
//
// A Racine may be used by several threads at once: it only holds the workspace's descriptor.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velquin/support/descripteur.hpp"

namespace velquin::filesystem::operations {

// Where the absolute path `chemin` finally leads: every component resolved, links followed (a
// dangling one to the path it names, the rest of the path appended), "." and ".." removed. Nothing
// when links loop (more than 40) or one cannot be read.
std::optional<std::filesystem::path> resoudre_liens(const std::filesystem::path& chemin);

// The workspace as the boundary of every access. Failures come back as errno values: EXDEV for a
// path that leads outside, ELOOP when a link stands where the judged path had none.
class Racine {
 public:
  // `workspace` is resolved here; a folder that cannot be opened makes every access fail.
  explicit Racine(const std::filesystem::path& workspace);

  const std::filesystem::path& chemin() const { return chemin_; }

  // Where `chemin` (absolute) finally leads, when that is the workspace or below it.
  std::optional<std::filesystem::path> dedans(const std::filesystem::path& chemin) const;

  // Opens what `chemin` (absolute) finally leads to, never leaving the workspace. Returns the
  // descriptor, or -1 with `erreur` set.
  int ouvrir(const std::filesystem::path& chemin, int flags, mode_t mode, int& erreur) const;

  // Opens `relatif` below the workspace as it stands, following no link at all (a link anywhere on
  // the way gives ELOOP). -1 with `erreur` set on failure.
  int ouvrir_sans_liens(const std::filesystem::path& relatif, int flags, mode_t mode, int& erreur) const;

  // The folder that holds the entry `chemin` names (its last component itself, not followed), with
  // that entry's name. The folder's own path is resolved and must lie in the workspace.
  std::pair<support::Descripteur, std::string> parent(const std::filesystem::path& chemin, int& erreur) const;

  // Creates the folders of `relatif` below the workspace that are missing, none through a link.
  // 0 or errno.
  int creer_dossiers_sans_liens(const std::filesystem::path& relatif) const;

  // Creates the folder `chemin` (absolute, resolved first), with its missing parents when `parents`.
  // 0, EEXIST when something is already there, or another errno.
  int creer_dossier(const std::filesystem::path& chemin, bool parents) const;

  // Deletes the entry `chemin` names: a link or a file is unlinked, a real folder removed with all
  // it holds; no link is ever followed. 0 or errno.
  int supprimer(const std::filesystem::path& chemin) const;

 private:
  std::filesystem::path chemin_;
  support::Descripteur dossier_;
};

namespace detail {
// What follows `racine` and a slash in `chemin`, when that is a path lexically_normal would leave as it
// is: no empty, "." or ".." component, no slash at the end. Nothing otherwise.
std::optional<std::string_view> relatif_normal(std::string_view chemin, std::string_view racine);
}  // namespace detail

// Removes the entry `nom` of the open folder `dossier`, recursively for a real folder, following no
// link. 0 or the first errno met (the removal goes on past it).
int supprimer_dans(int dossier, const char* nom);

// Removes every entry of the folder open as `fd` (which this takes over and closes) as supprimer_dans
// does: how many went, and the first errno met.
struct Vidage {
  std::size_t retires = 0;
  int premiere_erreur = 0;
};
Vidage vider_dossier(int fd);

namespace detail {
// Tests only: makes every Racine walk the path component by component, as on kernels that lack
// openat2.
void forcer_parcours_par_composants(bool oui);
}  // namespace detail

}  // namespace velquin::filesystem::operations
