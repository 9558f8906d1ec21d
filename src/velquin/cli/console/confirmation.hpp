#pragma once
// The question put to the user before a shell command proposed by the model runs, or before a file
// tool writes a protected file (filesystem/protection.hpp). Whoever owns the terminal asks it: the
// full-screen application, the keyboard watcher of the line loop (through a one-slot rendezvous, on
// the main thread), or a line-mode prompt. Without a terminal to ask, the call is refused with a
// warning.
//
// Threads: confirmer_run and confirmer_fichier may be called from any thread, several at once
// (sub-agents); one question is open at a time. noter_ecoute, prendre_demande_ecoute and
// livrer_reponse_ecoute belong to the main thread; interrompre_question to whoever receives Ctrl-C.

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velquin/reglages/run_policy.hpp"

namespace velquin::cli::console {

inline constexpr std::string_view DEBUT_ENTETE_CONFIRMATION = "Confirmation requise avant ";
inline constexpr std::string_view INVITE_CONFIRMATION =
    "Exécuter ? [o] oui  [a] toujours  [s] cette cmd  [N] non ";
inline constexpr std::string_view INVITE_FICHIER = "Écrire ? [o] oui  [N] non ";
inline constexpr std::string_view COMMANDE_VIDE = "(commande vide)";
// Before each row of the target under the header.
inline constexpr std::string_view RETRAIT_CIBLE = "  ";

// What the user is asked about: a command `run` would run, or the path a file tool would write.
struct Question {
  std::string outil;
  std::string cible;  // trimmed; COMMANDE_VIDE for a blank command
  bool fichier = false;

  static Question commande(std::string_view texte);
  static Question pour_fichier(std::string_view outil, std::string_view chemin);
};

// One row under the question's header: a line of the target in the visible form (visible.hpp), or,
// with `omission`, the count of the lines left out there.
struct LigneCible {
  std::string texte;
  bool omission = false;
};

// "… N lignes non affichées" ("… 1 ligne non affichée").
std::string lignes_non_affichees(std::size_t nombre);

// The question's target, one row per line, each in the visible form. When the lines take more than
// `maximum` rows (a line of more than `largeur` cells, indent included, takes several; 0: one each), a
// command keeps as many of its first lines as fit together with every line that looks risky
// (commande_risquee, on the line and on the lines joined to it by a trailing backslash), each run of
// lines left out replaced by one omission row. A risky line is never left out, even past `maximum`;
// a path is always shown whole.
std::vector<LigneCible> lignes_cible(const Question& question,
                                     std::size_t maximum = std::numeric_limits<std::size_t>::max(),
                                     std::size_t largeur = 0);

// "Confirmation requise avant {outil}".
std::string entete_confirmation(const Question& question);
// INVITE_CONFIRMATION, or INVITE_FICHIER for a file.
std::string_view invite_confirmation(const Question& question);
// The answer a question takes: a file knows only yes and no, so "always" or "this command" refuse it
// (neither may ever change the run policy for a file).
reglages::Decision decision_pour(const Question& question, reglages::Decision reponse);

// True when the command may run. Without a policy every command is asked about.
bool confirmer_run(std::string_view commande, bool plain = false, reglages::RunPolicy* policy = nullptr);

// True when the user lets the tool `outil` write the protected file `chemin`. Asked whatever the run
// mode; the answer changes nothing for later calls.
bool confirmer_fichier(std::string_view outil, std::string_view chemin, bool plain = false);

// The line-mode question on standard input and output; NON at end of input or on Ctrl-C.
reglages::Decision saisie_tty(const Question& question, bool plain = false);

// Ends a line-mode question in progress as if the user had refused (Ctrl-C while it is asked).
// False when no such question is open: the interruption is then for the request.
bool interrompre_question();

// The rendezvous with the keyboard watcher of the line loop.
void noter_ecoute(bool active);
// The posted (question, plain) once, marked in progress; nothing when none is waiting.
std::optional<std::pair<Question, bool>> prendre_demande_ecoute();
// A question is posted or being asked.
bool attente_ecoute();
void livrer_reponse_ecoute(reglages::Decision decision);
void livrer_reponse_ecoute(bool accord);

}  // namespace velquin::cli::console
