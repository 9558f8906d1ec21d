#pragma once
// Runs one shell command line for the model: in the workspace, with a delay chosen from the kind of
// command, confined to a sandbox when one is asked for or available, and with an output cut down to
// a head and a tail that keeps the error lines of the middle. Also prepares the command lines of the
// interactive shell verbs, which go through the same sandbox decision.
//
// Nothing is shared between calls: several commands may run at once from different threads. A call
// blocks until its command ends, or is killed with its whole process group at its delay or as soon as
// the cancellation it was given is requested (from any thread). A background process that no longer
// holds the command's output (a server writing to a log) is not waited for, and nothing of the call
// reaches it once the call has returned.

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "velquin/support/json.hpp"
#include "velquin/support/octets.hpp"
#include "velquin/support/processus.hpp"

namespace velquin::filesystem::operations {

inline constexpr std::size_t TETE = 3500;
inline constexpr std::size_t QUEUE = 3500;
inline constexpr long TIMEOUT_DEFAUT = 60;
inline constexpr long TIMEOUT_MAX = 600;
// Case-insensitive.
inline constexpr std::string_view ERREUR = R"(traceback|erreur|error|failed|\bfail\b)";
inline constexpr std::size_t MAX_LIGNES_ERREUR = 40;
// An error line of the middle longer than this is cut and ends with "…": one enormous line (an
// output without line breaks) must not bring the whole output back in.
inline constexpr std::size_t MAX_LIGNE_ERREUR = 1000;
inline constexpr std::string_view MARQUE_MILIEU = "… [milieu omis]";
inline constexpr std::string_view ERREUR_INTERROMPUE = "commande interrompue";

struct HeuristiqueDelai {
  std::string_view motif;  // case-insensitive, searched anywhere in the line
  long secondes;
};
// The first pattern that matches gives the suggested delay.
inline constexpr std::array<HeuristiqueDelai, 4> HEURISTIQUES_DELAI = {{
    {R"(\b(?:docker|podman)\s+build\b)", 600},
    {R"((?:(?:python(?:\d+(?:\.\d+)?)?\s+-m\s+)?(?:pip|pip3)\b.*\b(?:install|download)\b|\b(?:npm|pnpm|yarn|bun)\b.*\b(?:install|add|ci)\b|\b(?:apt-get|apt|brew)\b.*\binstall\b|\bcargo\b.*\b(?:fetch|install)\b))",
     300},
    {R"((?:\bcargo\s+build\b|\bmake\b|\bcmake\s+--build\b|\bgo\s+build\b|\bmvn\b|\bgradle\b|\btsc\b|\bwebpack\b|\bvite\s+build\b|\bnext\s+build\b))",
     300},
    {R"((?:\bpytest\b|\bunittest\b|\bnpm\s+test\b|\bcargo\s+test\b|\bgo\s+test\b|\bvitest\b|\bjest\b))", 180},
}};

// A command ready to start: either an argument vector or one line for the system shell.
struct Preparation {
  std::variant<std::vector<std::string>, std::string> args;
  bool shell = false;
  // What confines it: "off", "bwrap", "docker", "podman" or "macos".
  std::string meta;
  // Working folder of the child; none keeps the program's.
  std::optional<std::filesystem::path> cwd;
  // The child's whole environment; none passes the program's on.
  std::optional<std::map<std::string, std::string>> env;
  // Files to delete once the command has ended.
  std::vector<std::filesystem::path> cleanup;
};

// A sandbox was asked for, or a program it needs is missing.
class ErreurIntrouvable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionsSandbox {
  // True forces a sandbox, false refuses one, none decides from VELQUIN_SANDBOX and the machine.
  std::optional<bool> sandbox;
  bool sandbox_network = true;
  // A preferred backend's name; none lets VELQUIN_SANDBOX_BACKEND or the machine choose.
  std::optional<std::string> sandbox_backend;
};

// The seconds suggested by the kind of command (60 for any other).
long suggerer_delai(std::string_view commande);
// The seconds granted for a requested `timeout` (the model's raw value; 60 when it does not convert).
long delai_effectif(std::string_view commande, const support::Json& timeout = TIMEOUT_DEFAUT);

// The command ready to run, or the French message saying why it cannot: "commande vide", a sandbox
// asked for that the machine cannot give, or the sandbox's own failure.
std::variant<Preparation, std::string> preparer_execution(std::string_view commande,
                                                          const std::filesystem::path& base,
                                                          const OptionsSandbox& options = {});

// How to start the prepared command: the shell line through /bin/sh -c, or the vector as it is.
support::Lancement lancement_de(const Preparation& preparation);
// Deletes the files the preparation left for the run (the macOS profile).
void nettoyer(const Preparation& preparation) noexcept;

// Runs the command and returns its result object; never throws for a foreseen failure. Cancelled
// through `annulation` (which must outlive the call), the result is `error` ERREUR_INTERROMPUE with
// `command`, what the command had printed as `output`, `truncated` and `sandbox`.
support::Json run_command(std::string_view commande,
                          const std::optional<std::filesystem::path>& base = std::nullopt,
                          const support::Json& timeout = TIMEOUT_DEFAUT, const OptionsSandbox& options = {},
                          const support::Annulation* annulation = nullptr);

// The text the model reads: "exit_code: N" and an LF before the JSON when the command ended.
std::string formater_run(const support::Json& resultat);
// The exit code read back from a `run` tool text, or nothing.
std::optional<long> exit_code_depuis(std::string_view texte);

namespace detail {

// On machines that only have python3, a standalone word "python" becomes "python3".
std::string pour_shell(std::string_view commande);

// The output cut to head, error lines of the middle and tail, and whether it was cut.
std::pair<std::string, bool> observer(std::string_view sortie);

}  // namespace detail

}  // namespace velquin::filesystem::operations
