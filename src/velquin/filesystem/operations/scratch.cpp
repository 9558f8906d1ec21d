/*
 * Locates, creates, empties and recognises the workspace's scratch folder. Creating and emptying
 * work through a `Racine` built on the workspace, whereas the path handed back to callers is built
 * apart by `chemin_scratch`. Recognition works on the path alone and creates nothing.
 */
#include "velquin/filesystem/operations/scratch.hpp"

#include <fcntl.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "velquin/filesystem/operations/confinement.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"

namespace velquin::filesystem::operations {

namespace fs = std::filesystem;

fs::path chemin_scratch(const fs::path& workspace) {
  return operations::resoudre_absolu(workspace) / ".velquin" / "scratch";
}

fs::path preparer_scratch(const fs::path& workspace) {
  const operations::Racine racine(workspace);
  if (const int erreur = racine.creer_dossiers_sans_liens(SCRATCH_RELATIF)) {
    throw fs::filesystem_error("zone de travail", chemin_scratch(workspace),
                               std::error_code(erreur, std::generic_category()));
  }
  return chemin_scratch(workspace);
}

std::size_t nettoyer_scratch(const fs::path& workspace) {
  const operations::Racine racine(workspace);
  int erreur = 0;
  // Only the real folder is emptied: through a link, the entries would be those of another folder.
  const int fd = racine.ouvrir_sans_liens(SCRATCH_RELATIF, O_RDONLY | O_DIRECTORY, 0, erreur);
  // Any failure to open counts as nothing to empty: the code left in `erreur` is dropped, so 0
  // does not tell a missing folder from a refused one.
  if (fd < 0) return 0;
  return operations::vider_dossier(fd).retires;
}

bool est_chemin_scratch(std::string_view chemin, const std::optional<fs::path>& workspace) {
  std::string texte(chemin);
  // Lets a path written with backslashes, such as `.velquin\scratch\a.py`, match the constant,
  // which uses slashes.
  std::replace(texte.begin(), texte.end(), '\\', '/');
  if (texte.empty()) return false;
  if (texte.find(SCRATCH_RELATIF) != std::string::npos) return true;
  if (!workspace) {
    const fs::path composants(texte);
    return std::any_of(composants.begin(), composants.end(),
                       [](const fs::path& c) { return c == ".velquin"; });
  }
  try {
    const fs::path resolu = operations::resolve(texte, operations::resoudre_absolu(*workspace));
    return operations::est_dans(resolu, chemin_scratch(*workspace));
  } catch (const std::exception&) {
    // A path that cannot be resolved is answered as outside; the caller gets no exception.
    return false;
  }
}

}  // namespace velquin::filesystem::operations
