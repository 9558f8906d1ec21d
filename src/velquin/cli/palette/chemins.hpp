#pragma once
// The values the completion offers that come from outside the program's tables: the paths of a
// folder, and the model names of the listings.
//
// Threads: the thread that reads input (list_models waits on the servers).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "velquin/cli/commandes/session.hpp"

namespace velquin::cli::palette {

inline constexpr std::size_t MAX_CHEMINS = 50;
inline constexpr std::size_t MAX_MODELES = 40;

// Up to 50 paths completing `fragment`: one folder is listed (the workspace, a folder under it, or
// an absolute or "~" folder), folders first then by name regardless of case; hidden names only when
// the typed name begins with "."; folders end in "/". Paths under the workspace are shown relative
// to it, others in full. A folder that cannot be listed gives none.
std::vector<std::string> complete_paths(std::string_view fragment, const std::filesystem::path& workspace,
                                        bool dirs_only = false);

// A directory (links followed); any failure of the system counts as not one.
bool entry_is_dir(const std::filesystem::path& chemin);

// The local server's model names (a listing that fails gives none, silently), the session's model
// first when it is not among them; at most 40.
std::vector<std::string> list_models(const commandes::Session& session);

}  // namespace velquin::cli::palette
