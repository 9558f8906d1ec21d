/*
 * Turns a switch's text into true, false or nothing, with the environment reader passing its value
 * through the same parser.
 */
#include "velquin/support/variables_env.hpp"

#include <cstdlib>
#include <string>

#include "velquin/support/texte_unicode.hpp"

namespace velquin::support {

std::optional<bool> lire_interrupteur(std::string_view texte) {
  // Trimming and lower-casing first lets " ON " match "on"; inner blanks still prevent a match.
  const std::string mot = minuscules(rogner(texte));
  if (mot == "1" || mot == "on" || mot == "yes" || mot == "oui" || mot == "true") return true;
  if (mot == "0" || mot == "no" || mot == "off" || mot == "non" || mot == "false") return false;
  return std::nullopt;
}

std::optional<bool> interrupteur_env(const char* nom) {
  const char* brut = std::getenv(nom);
  if (!brut) return std::nullopt;
  return lire_interrupteur(brut);
}

}  // namespace velquin::support
