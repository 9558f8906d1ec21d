#pragma once
// Turns the paths given by the model, the slash commands and the shell verbs into absolute paths.
// Nothing here refuses a path or requires it to exist: keeping the model inside the workspace is the
// tool set's job, and each operation reports a missing path in its own words. No shared state.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velquin::filesystem::operations {

// A leading "~" (or "~user") becomes that home folder; anything else is returned unchanged.
std::string expanduser(const std::string& chemin);

// Absolute and resolved as far as the path exists (links followed, "." and ".." removed); never fails
// on a path that does not exist. No final "/" except for the root itself.
std::filesystem::path resoudre_absolu(const std::filesystem::path& chemin);

// `chemin` with "~" expanded; a relative one is anchored on `base` (resolved), or on the current
// folder when there is none. ".." may leave the anchor.
std::filesystem::path resolve(std::string_view chemin,
                              const std::optional<std::filesystem::path>& base = std::nullopt);

// Whether `chemin` is `dossier` or lies below it, compared component by component (both absolute
// and resolved by the caller: no link is followed here).
bool est_dans(const std::filesystem::path& chemin, const std::filesystem::path& dossier);

}  // namespace velquin::filesystem::operations
