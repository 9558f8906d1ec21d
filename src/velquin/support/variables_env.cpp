#include "velquin/support/variables_env.hpp"

#include <cstdlib>
#include <string>

#include "velquin/support/texte_unicode.hpp"

namespace velquin::support {

std::optional<bool> interrupteur_env(const char* nom) {
  const char* brut = std::getenv(nom);
  if (!brut) return std::nullopt;
  const std::string valeur = minuscules(rogner(brut));
  if (valeur == "1" || valeur == "on" || valeur == "yes" || valeur == "true") return true;
  if (valeur == "0" || valeur == "no" || valeur == "off" || valeur == "false") return false;
  return std::nullopt;
}

}  // namespace velquin::support
