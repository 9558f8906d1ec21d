#include "velquin/securite.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "velquin/support/texte_unicode.hpp"

namespace velquin {

bool est_outil_mutation(std::string_view nom) {
  return std::find(OUTILS_MUTATION.begin(), OUTILS_MUTATION.end(), nom) != OUTILS_MUTATION.end();
}

bool drapeau_env(const char* nom) {
  const char* brut = std::getenv(nom);
  if (!brut) return false;
  const std::string valeur = support::minuscules(support::rogner(brut));
  return valeur == "1" || valeur == "on" || valeur == "yes" || valeur == "true";
}

bool lecture_seule_demandee(bool option_read_only) { return option_read_only || drapeau_env("VELQUIN_READ_ONLY"); }

}  // namespace velquin
