#pragma once
// The workspace operations as the tools the model calls: tree, find, grep, read, edit, write,
// mkdir, ls, run and search. Each tool is bound to one workspace and one set of sandbox settings,
// refuses a path that resolves outside the workspace, and answers one line of JSON with the paths of
// its result made relative to the workspace. The tools keep no state: the agent's worker and the
// sub-agents' threads may call them at once. A `run` under way stops as soon as the cancellation the
// set was made with is requested.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velquin/filesystem/operations/commande.hpp"
#include "velquin/modele/registre.hpp"
#include "velquin/support/annulation.hpp"
#include "velquin/support/json.hpp"

namespace velquin::agent::outils {

inline constexpr std::string_view ERREUR_HORS_WORKSPACE = "hors du workspace";
inline constexpr std::string_view INDICE_ARBRE_TRONQUE =
    "Arbre tronqué. Vise un sous-dossier plutôt que d'augmenter la profondeur à la racine.";

// `workspace`: none detects it. Read-only sets hold tree, find, grep, read, ls and search only.
// `annulation`: kept by the `run` tool, which kills its command's process group when it is requested.
modele::Tools filesystem_tools(const std::optional<std::filesystem::path>& workspace = std::nullopt,
                               bool read_only = false,
                               const filesystem::operations::OptionsSandbox& sandbox = {},
                               const std::shared_ptr<const support::Annulation>& annulation = nullptr);
inline modele::Tools default_tools(const std::optional<std::filesystem::path>& workspace = std::nullopt,
                                   bool read_only = false,
                                   const filesystem::operations::OptionsSandbox& sandbox = {},
                                   const std::shared_ptr<const support::Annulation>& annulation = nullptr) {
  return filesystem_tools(workspace, read_only, sandbox, annulation);
}

// The path a call of write, edit or mkdir will write, read from its arguments as the tool reads it;
// nothing for any other tool.
std::optional<std::string> chemin_ecrit(std::string_view nom, const support::Json& arguments);

namespace detail {

// A place argument: a list joined with ",", empty or absent as ".", anything else as text.
std::string where(const support::Json& brut);

// The result's `path`, `root`, `written` and `edited`, and each match's `path`, relative to the
// workspace ("." for the workspace itself); paths outside it keep their text.
support::Json raccourcir(const std::filesystem::path& workspace, support::Json resultat);

}  // namespace detail

}  // namespace velquin::agent::outils
