/*
 * Reads on/off words from the environment and combines them with the command-line option to decide
 * on read-only mode, and tells which tools that mode refuses.
 */
#include "velquin/securite.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "velquin/support/texte_unicode.hpp"

namespace velquin {

bool est_outil_mutation(std::string_view nom) {
  return std::find(OUTILS_MUTATION.begin(), OUTILS_MUTATION.end(), nom) != OUTILS_MUTATION.end();
}

std::optional<bool> interrupteur_env(const char* nom) {
  const char* brut = std::getenv(nom);
  if (!brut) return std::nullopt;
  const std::string valeur = support::minuscules(support::rogner(brut));
  if (valeur == "1" || valeur == "on" || valeur == "yes" || valeur == "true") return true;
  if (valeur == "0" || valeur == "no" || valeur == "off" || valeur == "false") return false;
  // An unrecognised word such as "2" counts like an unset variable, so drapeau_env turns it into
  // false.
  return std::nullopt;
}

bool drapeau_env(const char* nom) { return interrupteur_env(nom).value_or(false); }

bool lecture_seule_demandee(bool option_read_only) { return option_read_only || drapeau_env("VELQUIN_READ_ONLY"); }

}  // namespace velquin
