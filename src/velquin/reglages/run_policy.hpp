#pragma once
// When a shell command proposed by the model needs the user's confirmation, what the user's answer
// changes, and the start-up mode read from the command line, the environment and ~/.velquin/config.json.
// Nothing here talks to the user: the prompts belong to the console and the full-screen screen.

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquin::reglages {

inline constexpr std::array<std::string_view, 3> MODES = {"ask", "auto", "smart"};
inline constexpr std::string_view MODE_DEFAUT = "smart";

bool est_mode(std::string_view texte);

// Searched anywhere in a command, case-insensitively.
inline constexpr std::string_view RISQUE =
    R"((?:\bsudo\b|\bdoas\b|\brm\b[^;\n|&]*\s-(?:[A-Za-z]*f|rf|fr)\b|\bgit\s+push\b[^;\n]*--force\b|)"
    R"(\bchmod\s+(?:-R\s+)?777\b|\bdd\b|\bmkfs\b|\bshutdown\b|\breboot\b|\bkill\s+-9\b|>\s*/dev/|)"
    R"(\bcurl\b[^;\n]*\|\s*(?:ba)?sh\b|\bwget\b[^;\n]*\|\s*(?:ba)?sh\b|\bssh\b|\bscp\b|\bnc\b|\bnmap\b|)"
    R"(:\(\)\s*\{))";

// The files other programs or velquin itself trust on their next start (filesystem/protection.hpp),
// named as a path component, and `git config`, which writes git's: a command that touches them may
// plant what runs or changes later. The scratch area is velquin's throw-away folder. Searched
// case-insensitively, like RISQUE.
inline constexpr std::string_view FICHIERS_DE_CONFIANCE =
    R"((?<![\w.-])(?:\.env(?:\.[\w.-]+)?(?![\w./-])|\.git[/\\](?:config|hooks)\b|)"
    R"(\.velquin(?![\w-])(?![/\\]scratch\b))|\bgit\s+config\b)";

// Verbs for which allowing one harmless command allows every use of the verb.
inline constexpr std::array<std::string_view, 30> VERBES_ELARGIS = {
    "go",   "ls",    "rg",    "apt",   "cat",    "git",    "mvn",    "npm",     "pip",     "brew",
    "echo", "find",  "grep",  "head",  "make",   "node",   "pip3",   "pnpm",    "tail",    "type",
    "yarn", "cargo", "cmake", "which", "gradle", "pytest", "python", "python3", "whereis", "apt-get"};

// The user's answer to one confirmation.
enum class Decision { NON, OUI, TOUJOURS, MOTIF };
// "non", "oui", "toujours", "motif".
std::string_view texte_decision(Decision decision);

// The confirmation policy of the program's run. One instance is shared by the confirmation hook (on
// the agent's and sub-agents' threads), the screen and the /run command (main thread): every
// operation may be called from any thread, and a change is seen by the next check.
class RunPolicy {
 public:
  // `mode` is taken as given; an unknown one acts as "smart".
  explicit RunPolicy(std::string mode = std::string(MODE_DEFAUT));
  RunPolicy(const RunPolicy&) = delete;
  RunPolicy& operator=(const RunPolicy&) = delete;

  std::string mode() const;
  // The remembered wildcard patterns, oldest first, without duplicates. They are never saved.
  std::vector<std::string> motifs() const;

  // An unknown mode becomes "smart".
  void normaliser();
  // False only in "auto".
  bool demande_confirmation() const;
  // Whether `commande` must be confirmed before it runs. Outside "auto", a risky command
  // (commande_risquee) always is, whatever the patterns. In "ask", a pattern spares the confirmation
  // when the command is one simple command without expansion (analyse_commande.hpp) and the pattern
  // matches the whole trimmed command ("*" crosses blanks and "/"; case-sensitive).
  bool doit_confirmer(std::string_view commande);
  // TOUJOURS switches to "auto" and saves it; MOTIF remembers motif_depuis_commande(commande), which
  // is nothing for a risky or compound command: the answer "s" then allows it this once only. OUI
  // and NON change nothing.
  void appliquer(Decision decision, std::string_view commande);
  // "mode inconnu: {mode} (ask|auto|smart)", the policy left as it was, when `mode` is not one of
  // MODES; nothing once set. A failure to save is silent.
  [[nodiscard]] std::optional<std::string> definir_mode(std::string_view mode, bool persister = true);
  void vider_motifs();

 private:
  bool couvert(const std::string& commande) const;  // called with verrou_ held

  mutable std::mutex verrou_;
  std::string mode_;
  std::vector<std::string> motifs_;
};

// Whether RISQUE or FICHIERS_DE_CONFIANCE occurs in `commande` (an absent command is the empty text),
// or any simple command the shell will run of it, once its words are split and unquoted, is risky
// (ligne_risquee). The text search catches what a quoted argument carries too; the word judgement
// sees through quotes, paths, wrappers, lists, pipes and substitutions.
bool commande_risquee(std::string_view commande);

// The wildcard pattern that allows `commande` and its like: "npm install *", "pip install *",
// "python -m pip install *", "ls *" for a use of a verb of VERBES_ELARGIS, otherwise the command
// itself with its blanks collapsed. Empty for a blank, risky or compound command, or one holding an
// expansion: such a command is never remembered.
std::string motif_depuis_commande(std::string_view commande);

// The answer trimmed and lower-cased: a/auto/always/toujours, s/allow/motif/pattern/session,
// o/y/oui/yes; anything else, the empty answer included, is NON.
Decision interpreter_reponse(std::string_view reponse);

// ~/.velquin/config.json.
std::filesystem::path chemin_config();

// The mode saved in chemin_config(), trimmed and lower-cased; nothing when the file is missing, not
// a regular file, unreadable, not a JSON object, or holds no valid `run_mode`.
std::optional<std::string> charger_mode_fichier();

// Writes `mode` as `run_mode` into chemin_config(), keeping the other keys in their order (a file
// that is not a JSON object is replaced by one). The new content is written beside the file and
// renamed over it, so a failed save leaves the old file whole. A text that is not a mode is ignored;
// system failures are silent.
void sauver_mode(std::string_view mode);

// The start-up mode, first rule that applies: `oui_automatique` (-y), VELQUIN_YES true or
// VELQUIN_CONFIRM_RUN false give "auto"; then VELQUIN_RUN_MODE, then `cli_mode` (--run-mode), then
// the saved mode; then VELQUIN_CONFIRM_RUN true gives "ask"; otherwise "smart". Never writes.
std::string resoudre_mode(bool oui_automatique = false,
                          std::optional<std::string_view> cli_mode = std::nullopt);

// A policy with the resolved mode and no pattern, shared by whoever needs it.
std::shared_ptr<RunPolicy> fabriquer_politique(bool oui_automatique = false,
                                               std::optional<std::string_view> cli_mode = std::nullopt);

}  // namespace velquin::reglages
