#pragma once
// Small judgements on tool results, all made on their text: whether a result is an error, which
// file it names, whether a command lacks a program or module, whether a file name looks like a
// throwaway helper, and the error excerpts shown in the state block and the compaction summaries.
// Stateless; any thread may call.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "velquin/filesystem/operations/commande.hpp"
#include "velquin/support/json.hpp"

namespace velquin::agent {

inline constexpr std::string_view HINT_INSTALL =
    "[Velquin] Dépendance ou binaire manquant. Installe maintenant avec run puis réessaie la commande "
    "d'origine : "
    "Python → `python -m pip install <paquet>` ; Node → `npm install <paquet>` ; binaire → `brew install …` "
    "/ "
    "`apt-get install …` ou une lib équivalente dans le workspace (ex. PDF → `pip install pypdf`). "
    "N'abandonne pas.";
// All case-insensitive.
inline constexpr std::string_view MANQUANT =
    R"(command not found|not found in (?:the )?path|No module named|ModuleNotFoundError|ImportError:\s*cannot import|Cannot find module|Cannot find package|MODULE_NOT_FOUND|Unable to find a match|package .* not found)";
inline constexpr std::string_view CMD_INSTALL =
    R"(\b(?:python(?:\d+(?:\.\d+)?)?\s+-m\s+)?(?:pip|pip3)\b.*\binstall\b|\b(?:npm|pnpm|yarn)\b.*\b(?:install|add)\b|\b(?:brew|apt-get|apt)\b.*\binstall\b)";
inline constexpr std::string_view HELPER_NOM =
    R"(^(?:tmp|temp|scratch|helper|outil|extract|jetable)[_.-]|[_.-](?:tmp|temp|scratch|helper)(?:\.[^.]+)?\z|^(?:tmp|temp|scratch|helper)\.[^.]+\z)";
inline constexpr std::string_view MARQUE_ERREUR = filesystem::operations::ERREUR;

// A JSON object with an `error` key; a command result ("exit_code: …") never is.
bool outil_en_erreur(std::string_view resultat);
// The first non-empty of `path`, `written`, `edited` of an object without a true `error`.
std::string chemin_resultat(std::string_view resultat);
// An object whose `created` is true and whose `error` is not.
bool ecriture_nouvelle(std::string_view resultat);
// Exit code 127, or a message of a missing program, module or package.
bool dependance_manquante(std::string_view resultat);
// The call's `command` (else `cmd`) installs something with pip, npm, pnpm, yarn, brew or apt.
bool commande_install(const support::Json& arguments);
// The path's last component looks like a throwaway helper file (tmp_x.sh, data.tmp, helper.py…).
bool fichier_helper(std::string_view chemin);
// Up to `max_n` distinct excerpts around the error marks: 20 characters before to 60 after, on one
// line, trimmed.
std::vector<std::string> extraits_erreur(std::string_view texte, std::size_t max_n = 3);

}  // namespace velquin::agent
