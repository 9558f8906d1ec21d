#pragma once
// Safety switches resolved once at start, and the refusal messages the agent and the shell give.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "velquin/filesystem/operations/commande.hpp"
#include "velquin/reglages/noms_outils.hpp"

namespace velquin::reglages {

// The tools refused in read-only mode.
inline constexpr std::array<std::string_view, 4> OUTILS_MUTATION = {OUTIL_EDIT, OUTIL_WRITE, OUTIL_MKDIR,
                                                                    OUTIL_RUN};
inline constexpr std::string_view ERREUR_LECTURE_SEULE =
    "mode lecture seule : outil interdit (edit, write, mkdir et run sont désactivés)";
inline constexpr std::string_view ERREUR_REFUS_RUN = "commande refusée par l'utilisateur";
inline constexpr std::string_view ERREUR_SHELL_LECTURE_SEULE =
    "mode lecture seule : le shell intégré est limité (cd, pwd, clear, help, history uniquement)";

bool est_outil_mutation(std::string_view nom);

// support::interrupteur_env, nothing counting as false.
bool drapeau_env(const char* nom);

bool lecture_seule_demandee(bool option_read_only);

// True (forced), false (refused) or nothing (automatic): --no-sandbox wins over --sandbox, both over
// VELQUIN_SANDBOX.
std::optional<bool> sandbox_demande(bool option_sandbox, bool option_no_sandbox);

// The --sandbox-backend value unless it is "auto", else VELQUIN_SANDBOX_BACKEND, trimmed and
// lower-cased; nothing for "auto" or empty. A word naming no backend is kept: the choice of backend
// then falls back to the automatic order.
std::optional<std::string> sandbox_backend_demande(std::string_view option_backend);

// Whether commands will really be confined with this request and preference.
bool sandbox_effectif(std::optional<bool> demande, const std::optional<std::string>& preference);

// False with --sandbox-no-net or when VELQUIN_SANDBOX_NETWORK is a false word.
bool sandbox_network_autorise(bool option_no_net);

// The backend in force, or empty text when commands run unconfined.
std::string libelle_sandbox(std::optional<bool> demande, const std::optional<std::string>& preference);

// Every switch, resolved once at start, in the order the launcher needs them.
struct Interrupteurs {
  bool read_only = false;
  filesystem::operations::OptionsSandbox options_sandbox;
  bool sandbox_effectif = false;
  std::string libelle_sandbox;
};

struct OptionsSecurite {
  bool read_only = false;
  bool sandbox = false;
  bool no_sandbox = false;
  std::string sandbox_backend = "auto";
  bool sandbox_no_net = false;
};

Interrupteurs resoudre_interrupteurs(const OptionsSecurite& options);

}  // namespace velquin::reglages
