#pragma once
// Which folder the agent works on.

#include <filesystem>
#include <optional>
#include <string>

namespace velquin::filesystem {

// A leading "~" (or "~user") becomes that home folder; anything else is returned unchanged.
std::string expanduser(const std::string& chemin);

// Absolute and resolved as far as the path exists (links followed, "." and ".." removed); never fails
// on a path that does not exist.
std::filesystem::path resoudre_absolu(const std::filesystem::path& chemin);

// The explicit path when not empty, else VELQUIN_WORKSPACE when not empty, else the current folder.
std::filesystem::path detect(const std::optional<std::string>& explicite = std::nullopt);

}  // namespace velquin::filesystem
