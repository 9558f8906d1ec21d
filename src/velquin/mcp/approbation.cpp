#include "velquin/mcp/approbation.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "velquin/filesystem/operations/texte_ecriture.hpp"
#include "velquin/mcp/config.hpp"
#include "velquin/support/empreinte.hpp"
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
  }
  if (!document || !document->contains(CLE_APPROBATIONS) || !(*document)[CLE_APPROBATIONS].is_object())
    return support::Json::object();
  return (*document)[CLE_APPROBATIONS];
}

}  // namespace

fs::path chemin_approbations() { return chemin_global().parent_path() / "mcp-approbations.json"; }

bool contenu_approuve(const fs::path& fichier, std::string_view contenu) {
  const support::Json approbations = lire_approbations();
  const auto trouve = approbations.find(fichier.string());
  return trouve != approbations.end() && trouve->is_string() && *trouve == support::sha256_hexa(contenu);
}

void approuver_contenu(const fs::path& fichier, std::string_view contenu) {
  support::Json approbations = lire_approbations();
  approbations[fichier.string()] = support::sha256_hexa(contenu);
  const auto chemin = chemin_approbations();
  fs::create_directories(chemin.parent_path());
  const support::Json document{{CLE_APPROBATIONS, approbations}};
  filesystem::operations::ecrire_atomique(chemin, document.dump(2) + "\n");
}

}  // namespace velquin::mcp
