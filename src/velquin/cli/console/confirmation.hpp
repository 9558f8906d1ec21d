#pragma once
// The question put to the user before a shell command proposed by the model runs. Whoever owns the
// terminal asks it: the full-screen application, the keyboard watcher of the line loop (through a
// one-slot rendezvous, on the main thread), or a line-mode prompt. Without a terminal to ask, the
// command is refused with a warning.
//
// Threads: confirmer_run may be called from any thread, several at once (sub-agents); one question
// is open at a time. noter_ecoute, prendre_demande_ecoute and livrer_reponse_ecoute belong to the
// main thread; interrompre_question to whoever receives Ctrl-C.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velquin/run_policy.hpp"

namespace velquin::cli::console {

inline constexpr std::string_view ENTETE_CONFIRMATION = "Confirmation requise avant run";
inline constexpr std::string_view INVITE_CONFIRMATION =
    "Exécuter ? [o] oui  [a] toujours  [s] cette cmd  [N] non ";
inline constexpr std::string_view COMMANDE_VIDE = "(commande vide)";

// True when the command may run. Without a policy every command is asked about.
bool confirmer_run(std::string_view commande, bool plain = false, RunPolicy* policy = nullptr);

// The line-mode question on standard input and output; NON at end of input or on Ctrl-C.
Decision saisie_tty(std::string_view commande, bool plain = false);

// Ends a line-mode question in progress as if the user had refused (Ctrl-C while it is asked).
// False when no such question is open: the interruption is then for the request.
bool interrompre_question();

// The rendezvous with the keyboard watcher of the line loop.
void noter_ecoute(bool active);
// The posted (command, plain) once, marked in progress; nothing when none is waiting.
std::optional<std::pair<std::string, bool>> prendre_demande_ecoute();
// A question is posted or being asked.
bool attente_ecoute();
void livrer_reponse_ecoute(Decision decision);
void livrer_reponse_ecoute(bool accord);

}  // namespace velquin::cli::console
