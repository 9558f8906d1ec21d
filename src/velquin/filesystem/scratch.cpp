/*
 * Finds, creates and empties a workspace's scratch folder, and tells whether a path belongs to it.
 * The location is derived in one place from the resolved workspace, so creation, cleaning and the
 * membership test agree.
 */
#include "velquin/filesystem/scratch.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "velquin/filesystem/operations/resoudre.hpp"

namespace velquin::filesystem {

namespace fs = std::filesystem;

fs::path chemin_scratch(const fs::path& workspace) {
  return operations::resoudre_absolu(workspace) / ".velquin" / "scratch";
}

fs::path preparer_scratch(const fs::path& workspace) {
  const fs::path dossier = chemin_scratch(workspace);
  fs::create_directories(dossier);
  return dossier;
}

std::size_t nettoyer_scratch(const fs::path& workspace) {
  const fs::path dossier = chemin_scratch(workspace);
  std::error_code erreur;
  if (!fs::is_directory(dossier, erreur)) return 0;
  std::size_t retires = 0;
  for (fs::directory_iterator it(dossier, erreur), fin; !erreur && it != fin; it.increment(erreur)) {
    std::error_code echec;
    // is_directory follows links, so the second test sends a link to a folder to the plain remove,
    // which takes the link and leaves its target.
    const bool dossier_reel = it->is_directory(echec) && !it->is_symlink(echec);
    if (dossier_reel) {
      fs::remove_all(it->path(), echec);
    } else {
      fs::remove(it->path(), echec);
    }
    if (!echec) ++retires;
  }
  return retires;
}

bool est_chemin_scratch(std::string_view chemin, const std::optional<fs::path>& workspace) {
  std::string texte(chemin);
  std::replace(texte.begin(), texte.end(), '\\', '/');
  if (texte.empty()) return false;
  if (texte.find(SCRATCH_RELATIF) != std::string::npos) return true;
  // With no workspace to resolve against, one component equal to ".velquin" is enough:
  // "a/.velquin/b" counts, "a/.velquinx/b" does not.
  if (!workspace) {
    const fs::path composants(texte);
    return std::any_of(composants.begin(), composants.end(), [](const fs::path& c) { return c == ".velquin"; });
  }
  try {
    const fs::path resolu = operations::resolve(texte, operations::resoudre_absolu(*workspace));
    return operations::est_dans(resolu, chemin_scratch(*workspace));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace velquin::filesystem
