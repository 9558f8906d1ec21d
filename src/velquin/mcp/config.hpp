#pragma once
// The MCP server lists: ~/.velquin/mcp.json for every workspace and .velquin/mcp.json inside one,
// both {"mcpServers": {name: entry}}. Reading is forgiving (an unreadable or malformed file counts
// as empty, one nested too deep with a warning); writing replaces the whole file or nothing, readable by its
// owner only since `env` and `headers` may hold credentials. Nothing here talks to a server.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velquin/support/json.hpp"

namespace velquin::mcp {

using support::Json;

// A failure of the configuration, with the French message shown to the user.
struct EchecConfig {
  std::string message;
};
// The name is in neither file.
struct ServeurInconnu {
  std::string nom;
};

std::filesystem::path chemin_global();
// None without a workspace.
std::optional<std::filesystem::path> chemin_workspace(const std::optional<std::string>& workspace);

// Name -> entry as read (not validated), global names first in file order, a workspace entry
// replacing the global one of the same name whole and in its place.
Json charger_serveurs(const std::optional<std::string>& workspace);

// One load of the merged configuration, with the workspace servers held back because the user has
// not approved the workspace file as it stands (approbation.hpp).
struct ConfigChargee {
  Json serveurs = Json::object();
  std::vector<std::string> en_attente;  // enabled workspace entries, in configuration order
  std::optional<std::filesystem::path> fichier_workspace;
  std::vector<std::string> avertissements;  // files ignored for a reason worth telling, in French
};
ConfigChargee charger_config(const std::optional<std::string>& workspace);

// The workspace file approved as it stood, and the servers read from those very bytes.
struct WorkspaceApprouve {
  std::filesystem::path chemin;
  Json serveurs;
};
[[nodiscard]] std::variant<WorkspaceApprouve, EchecConfig> approuver_workspace(
    const std::optional<std::string>& workspace);

// The entry in the form written and started: trimmed command or url, every arg, env and header value as
// text. Refused with the French reason: a wrong shape, a header name that is not an HTTP token, or a
// header value holding a control character other than a tab.
[[nodiscard]] std::variant<Json, EchecConfig> valider_entree(const Json& entree);

// The paths written.
[[nodiscard]] std::variant<std::filesystem::path, EchecConfig> sauver_serveur(
    std::string_view nom, const Json& entree, const std::optional<std::string>& workspace,
    bool dans_workspace);
// None when the chosen file did not hold the name (it is then left untouched).
[[nodiscard]] std::variant<std::optional<std::filesystem::path>, EchecConfig> retirer_serveur(
    std::string_view nom, const std::optional<std::string>& workspace, bool dans_workspace);
// A server defined only in the other file is copied whole into the chosen one, except that a server
// only the workspace file defines is always changed there (the global file could not override it).
[[nodiscard]] std::variant<std::filesystem::path, EchecConfig, ServeurInconnu> definir_enabled(
    std::string_view nom, bool enabled, const std::optional<std::string>& workspace, bool dans_workspace);

bool serveur_active(const Json& entree);

// A field of an entry as trimmed text (a number in decimal form); empty when missing or null.
std::string champ_rogne(const Json& entree, const char* cle);

// An identifier of [a-z0-9_], never empty, never starting with a digit.
std::string normaliser_nom(std::string_view texte);

}  // namespace velquin::mcp
