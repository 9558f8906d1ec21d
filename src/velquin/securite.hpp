#pragma once
// Safety switches resolved once at start, and the refusal messages the agent gives.

#include <array>
#include <optional>
#include <string_view>

namespace velquin {

// The tools refused in read-only mode.
inline constexpr std::array<std::string_view, 4> OUTILS_MUTATION = {"edit", "write", "mkdir", "run"};
inline constexpr std::string_view ERREUR_LECTURE_SEULE =
    "mode lecture seule : outil interdit (edit, write, mkdir et run sont désactivés)";
inline constexpr std::string_view ERREUR_REFUS_RUN = "commande refusée par l'utilisateur";

bool est_outil_mutation(std::string_view nom);

// The variable, trimmed and lower-cased: "1", "on", "yes" or "true" give true; "0", "no", "off" or
// "false" give false; anything else, or no variable, gives nothing.
std::optional<bool> interrupteur_env(const char* nom);
// interrupteur_env, nothing counting as false.
bool drapeau_env(const char* nom);

bool lecture_seule_demandee(bool option_read_only);

}  // namespace velquin
