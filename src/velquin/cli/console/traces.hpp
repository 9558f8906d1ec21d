#pragma once
// The lines a user sees while the agent works: one when a tool starts, one when it ends, and short
// status lines. Calls that only touch the scratch folder leave no trace. Outside the full-screen
// application every line is written whole under PRINT_LOCK, so trace callbacks may come from the
// agent's worker and from sub-agent threads at once.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "velquin/support/json.hpp"

namespace velquin::cli::console {

// Held for each write of a trace line or a spinner frame to the terminal; never held while waiting.
extern std::mutex PRINT_LOCK;

inline constexpr std::string_view TOOL_DONE_MSG = "terminé";
// Back to the start of the line, cleared: where the spinner drew, a trace line begins.
inline constexpr std::string_view EFFACER_LIGNE = "\r\x1b[K";

// "  ▸ Lecture  · fichier docs/notes.md  (read)"; `ouvert` gives the unfolded arrow "▾".
std::string ligne_outil_debut(const std::string& nom, const support::Json& arguments, bool ouvert = false);
// "  ▸ Lecture · terminé", or in red "  ▸ Lecture · échec — REASON" / "  ▸ Commande · échec — code 2".
std::string ligne_outil_fin(const std::string& nom, const std::optional<support::Json>& resultat,
                            bool ouvert = false);

void show_tool_start(const std::string& nom, const support::Json& arguments);
void show_tool_done(const std::string& nom, const std::optional<support::Json>& resultat = std::nullopt);
// "  · MESSAGE", dim.
void show_status(const std::string& message);

// One already painted line (no line feed): into the journal of the full-screen application when it
// runs; else on standard output over whatever the spinner left on the line.
void emit_line(const std::string& ligne);

}  // namespace velquin::cli::console
