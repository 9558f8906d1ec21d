/*
 * Makes one folder and reports the outcome as JSON: the target is resolved and looked up first,
 * and only a path where nothing was found reaches the creation, through the workspace boundary
 * when one is given.
 */
#include "velquin/filesystem/operations/creer_dossier.hpp"

#include <system_error>

#include "velquin/filesystem/operations/confinement.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::filesystem::operations {

namespace {

support::Json resultat(const std::string& cible, bool cree) {
  return {{"path", cible}, {"created", cree}, {"existed", !cree}};
}

support::Json erreur_creation(const std::string& message) { return {{"error", message}}; }

std::error_code creer(const std::filesystem::path& cible, bool parents, const Racine* racine) {
  std::error_code code;
  if (racine) {
    // The errno becomes a generic-category code: 0 reads as success, EXDEV as a path leading
    // outside.
    code.assign(racine->creer_dossier(cible, parents), std::generic_category());
  } else if (parents) {
    std::filesystem::create_directories(cible, code);
  } else {
    std::filesystem::create_directory(cible, code);
  }
  return code;
}

}  // namespace

support::Json mkdir(std::string_view path, bool parents, const std::optional<std::filesystem::path>& base,
                    const Racine* racine) {
  const std::filesystem::path cible = resolve(path, base);
  const std::string affiche = support::reparer_utf8(cible.native());
  std::error_code code;
  // A failed lookup is not reported here: the status then counts as not existing, and the creation
  // below overwrites the code with its own error.
  const auto etat = std::filesystem::status(cible, code);
  if (std::filesystem::is_directory(etat)) return resultat(affiche, false);
  if (std::filesystem::exists(etat)) return erreur_creation("existe déjà (fichier): " + affiche);

  code = creer(cible, parents, racine);
  if (code) return erreur_creation(code.message() + ": " + affiche);
  return resultat(affiche, true);
}

}  // namespace velquin::filesystem::operations
