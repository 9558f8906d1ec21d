#pragma once
// The `.env` file that completes the process environment at start-up, and the program's version.
// load_env() changes the process environment: call it before other threads start.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velquin/support/processus.hpp"

namespace velquin::reglages {

// What became of the `.env` found at start-up. A repository the user clones may carry one, so the
// file is never trusted with what protects the user: it sets only velquin's own settings, never a
// variable that other programs read, and never a key of CLES_ENV_PROTEGEES.
struct ChargementEnv {
  std::filesystem::path fichier;
  // Why the whole file was passed over (owned by another user, writable by all, unreadable...).
  std::optional<std::string> refus;
  // The protected keys the file holds, in file order, each once: none of them was set.
  std::vector<std::string> ignorees;
};

// A setting that weakens the confirmation or the sandbox, moves the workspace, or redirects the
// token, the certificate authorities or the update, with where the user may set it instead.
struct CleProtegee {
  std::string_view cle;
  std::string_view ailleurs;
};
inline constexpr std::array<CleProtegee, 16> CLES_ENV_PROTEGEES = {{
    {"VELQUIN_RUN_MODE", "l'environnement, --run-mode ou ~/.velquin/config.json"},
    {"VELQUIN_YES", "l'environnement ou -y"},
    {"VELQUIN_CONFIRM_RUN", "l'environnement, --run-mode ou ~/.velquin/config.json"},
    {"VELQUIN_SANDBOX", "l'environnement, --sandbox ou --no-sandbox"},
    {"VELQUIN_SANDBOX_BACKEND", "l'environnement ou --sandbox-backend"},
    {"VELQUIN_SANDBOX_NETWORK", "l'environnement ou --sandbox-no-net"},
    {"VELQUIN_SANDBOX_IMAGE", "l'environnement"},
    {"VELQUIN_WORKSPACE", "l'environnement ou -w"},
    {"VELQUIN_CLOUD_URL", "l'environnement"},
    {"VELQUIN_CLOUD_TOKEN", "l'environnement ou velquin login"},
    {"VELQUIN_SECRET_STORE", "l'environnement"},
    {"VELQUIN_CA_FILE", "l'environnement"},
    {"VELQUIN_MANIFEST_URL", "l'environnement"},
    {"VELQUIN_GITHUB_REPO", "l'environnement"},
    {"VELQUIN_GITHUB_HOST", "l'environnement"},
    {"VELQUIN_VERSION", "l'environnement"},
}};

// Velquin's settings a `.env` may give.
inline constexpr std::array<std::string_view, 12> CLES_ENV_PERMISES = {
    "OLLAMA_MODEL",          "OLLAMA_HOST",         "OLLAMA_API_KEY",        "MAX_TOOL_ROUNDS",
    "MAX_MALFORMED_RETRIES", "MAX_CONTEXT_RETRIES", "CONTEXT_CHAR_BUDGET",   "ASK_CHAR_BUDGET",
    "MAX_MESSAGES_ENVOI",    "VELQUIN_READ_ONLY",   "VELQUIN_CLOUD_TIMEOUT", "NO_COLOR"};

// Beyond this size a `.env` is not a settings file: it is passed over rather than held in memory.
inline constexpr std::size_t TAILLE_MAX_ENV = 1u << 20;

// Loads the nearest `.env` above the current directory, once per process; a variable the process
// already has keeps its value. Returns what became of the file chosen (even when it could not be
// read), or nothing when none was found or when an earlier call already loaded.
std::optional<ChargementEnv> load_env();

// The one-line warning about `chargement` for the standard error; empty when the file was taken
// whole.
std::string avertissement_env(const ChargementEnv& chargement);

// The assignments of a `.env` text, in file order, duplicates included. Invalid lines are dropped.
std::vector<std::pair<std::string, std::string>> analyser_env(std::string_view contenu);

// Whether a `.env` may set `cle`: one of velquin's own settings that is not protected. OLLAMA_HOST
// is protected while the process environment holds OLLAMA_API_KEY, which would follow it.
bool cle_env_permise(std::string_view cle);

// The `.env` that load_env() would pick when started in `depart`, passing over the one of the folder
// `ignore` (the installation folder).
std::optional<std::filesystem::path> chercher_env(const std::filesystem::path& depart,
                                                  const std::optional<std::filesystem::path>& ignore);

// Sets each variable not set yet, so the first assignment of a key wins and the shell beats the file.
void appliquer_env(const std::vector<std::pair<std::string, std::string>>& affectations);

// Reads `fichier` and applies the assignments it may make. Nothing is set when it cannot be read as
// UTF-8 text, is larger than TAILLE_MAX_ENV, belongs to another user or may be written by anyone.
ChargementEnv charger_fichier_env(const std::filesystem::path& fichier);

// The folder that holds the running executable, and the installation folder above it.
using support::dossier_programme;
std::optional<std::filesystem::path> dossier_installation();

// The version written by the build in `dossier`/version_build.txt, without leading "v"; nothing when
// the file is missing, unreadable or blank.
std::optional<std::string> version_fichier(const std::filesystem::path& dossier);

// VELQUIN_VERSION, else the build file beside the executable, else the built-in version.
std::string version();

}  // namespace velquin::reglages
