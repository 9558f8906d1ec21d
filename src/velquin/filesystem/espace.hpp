#pragma once
// Which folder the agent works on.

#include <filesystem>
#include <optional>
#include <string>

namespace velquin::filesystem {

// The explicit path when not empty, else VELQUIN_WORKSPACE when not empty, else the current folder;
// "~" expanded and resolved as far as it exists. Never fails on a folder that does not exist.
std::filesystem::path detect(const std::optional<std::string>& explicite = std::nullopt);

}  // namespace velquin::filesystem
