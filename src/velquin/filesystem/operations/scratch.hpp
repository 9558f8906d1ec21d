#pragma once
// The scratch area: .velquin/scratch in the workspace, where the model puts throw-away files
// (helper scripts, temporary extractions). Prepared when a request starts, emptied when a
// top-level request ends; sub-agents share it, and no lock guards it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace velquin::filesystem::operations {

inline constexpr std::string_view SCRATCH_RELATIF = ".velquin/scratch";

std::filesystem::path chemin_scratch(const std::filesystem::path& workspace);
// Creates the folder with its parents when absent, none of them through a link; throws
// std::filesystem::filesystem_error when the system refuses or a link stands in the way.
std::filesystem::path preparer_scratch(const std::filesystem::path& workspace);
// Removes every entry directly inside the folder (a link is unlinked, its target left alone, and
// nothing is followed below); entries that resist are passed over. Returns how many went; 0 when
// the folder does not exist or when .velquin or the folder itself is a link, which is left alone.
std::size_t nettoyer_scratch(const std::filesystem::path& workspace);
// Whether the path lies in the scratch area. Without a workspace any path with a ".velquin"
// component counts (the index folder too); with one, the path is resolved against it.
bool est_chemin_scratch(std::string_view chemin,
                        const std::optional<std::filesystem::path>& workspace = std::nullopt);

}  // namespace velquin::filesystem::operations
