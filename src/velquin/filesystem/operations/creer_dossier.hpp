#pragma once
// Creating a folder for the model or a command. No shared state: any thread may call it.

#include <filesystem>
#include <optional>
#include <string_view>

#include "velquin/support/json.hpp"

namespace velquin::filesystem::operations {

class Racine;

// `path` resolved against `base`. An existing folder gives {path, created false, existed true};
// a creation gives {path, created true, existed false}. Failures are values: {error} with
// "existe déjà (fichier): {target}" when something other than a folder is in the way, or the
// system's message followed by the path when the system refuses (a missing parent with `parents`
// false, a file among the parents, a permission). With `racine`, no folder is made outside it nor
// through a link (see confinement.hpp).
support::Json mkdir(std::string_view path, bool parents = true,
                    const std::optional<std::filesystem::path>& base = std::nullopt,
                    const Racine* racine = nullptr);

}  // namespace velquin::filesystem::operations
