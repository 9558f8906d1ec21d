#include "velquin/mcp/approbation.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "velquin/filesystem/operations/texte_ecriture.hpp"
#include "velquin/support/empreinte.hpp"
#include "velquin/support/fichiers_prives.hpp"
#include "velquin/support/json.hpp"

namespace velquin::mcp {

namespace fs = std::filesystem;

namespace {

constexpr char CLE_APPROBATIONS[] = "approbations";

support::Json lire_approbations() {
  std::optional<support::Json> document;
  try {
    document = support::lire_objet(filesystem::operations::lire_octets(chemin_approbations()));
  } catch (const std::system_error&) {
    // An approvals file that cannot be read approves nothing.
  }
  if (!document || !document->contains(CLE_APPROBATIONS) || !(*document)[CLE_APPROBATIONS].is_object())
    return support::Json::object();
  return (*document)[CLE_APPROBATIONS];
}

}  // namespace

fs::path chemin_approbations() { return support::dossier_utilisateur() / "mcp-approbations.json"; }

bool contenu_approuve(const fs::path& fichier, std::string_view contenu) {
  const support::Json approbations = lire_approbations();
  const auto trouve = approbations.find(fichier.string());
  return trouve != approbations.end() && trouve->is_string() && *trouve == support::sha256_hexa(contenu);
}

void approuver_contenu(const fs::path& fichier, std::string_view contenu) {
  support::Json approbations = lire_approbations();
  approbations[fichier.string()] = support::sha256_hexa(contenu);
  // Written as a private file: the paths it lists tell which projects the user works on, and a record
  // left readable by others by an older version is tightened here.
  const support::Json document{{CLE_APPROBATIONS, approbations}};
  support::ecrire_fichier_prive(chemin_approbations(), document.dump(2) + "\n");
}

}  // namespace velquin::mcp
