#pragma once
// The `.env` file that completes the process environment at start-up, and the program's version.
// load_env() changes the process environment: call it before other threads start.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velquin/support/processus.hpp"

namespace velquin {

// Loads the nearest `.env` above the current directory, once per process; a variable the process
// already has keeps its value. Returns the file chosen (even when it could not be read), or nothing
// when none was found or when an earlier call already loaded.
std::optional<std::filesystem::path> load_env();

// The assignments of a `.env` text, in file order, duplicates included. Invalid lines are dropped.
std::vector<std::pair<std::string, std::string>> analyser_env(std::string_view contenu);

// The `.env` that load_env() would pick when started in `depart`, passing over the one of the folder
// `ignore` (the installation folder).
std::optional<std::filesystem::path> chercher_env(const std::filesystem::path& depart,
                                                  const std::optional<std::filesystem::path>& ignore);

// Sets each variable not set yet, so the first assignment of a key wins and the shell beats the file.
void appliquer_env(const std::vector<std::pair<std::string, std::string>>& affectations);

// Reads `fichier` and applies its assignments; false, with nothing set, when it cannot be read as
// UTF-8 text.
bool charger_fichier_env(const std::filesystem::path& fichier);

// The folder that holds the running executable, and the installation folder above it.
using support::dossier_programme;
std::optional<std::filesystem::path> dossier_installation();

// The version written by the build in `dossier`/version_build.txt, without leading "v"; nothing when
// the file is missing, unreadable or blank.
std::optional<std::string> version_fichier(const std::filesystem::path& dossier);

// VELQUIN_VERSION, else the build file beside the executable, else the built-in version.
std::string version();

}  // namespace velquin
