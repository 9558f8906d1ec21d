#pragma once
// The files that other programs or velquin itself trust on the next start, which the model's file
// tools must never change without the user's word: a changed one would act long after the request
// (settings read from a .env, a command git runs at the next `git status`, an MCP server started by
// velquin, a run mode that no longer asks).
//
// Protected, wherever the path lies:
//   - a file named ".env" or ".env.<anything>" (".envrc" is not: direnv itself refuses a changed one
//     until the user allows it again);
//   - ".git" itself and everything below it: besides config and hooks, a ".git" file or
//     ".git/commondir" may point git at a config the model wrote elsewhere;
//   - ".velquin" and everything below it, except the workspace's scratch area, which velquin only
//     empties;
//   - whatever the workspace's ".git" or ".velquin", or the user's ~/.velquin, lead to when they are
//     links.
// Names are compared without regard to ASCII case: on a case-insensitive file system ".GIT/config"
// is git's own file. No shared state.

#include <filesystem>
#include <optional>
#include <string_view>

namespace velquin::filesystem {

// Where writing, editing or creating `chemin`, as a file tool receives it (relative to the workspace,
// "~" expanded), would land, when that is a protected file; nothing otherwise. The path is judged
// where it will be written: ".." folded and every link followed, a dangling one to the path it
// names. A path that leads outside the workspace, or whose links cannot be resolved, is not
// protected: the tools refuse it anyway.
std::optional<std::filesystem::path> chemin_protege(std::string_view chemin,
                                                    const std::filesystem::path& workspace);

}  // namespace velquin::filesystem
