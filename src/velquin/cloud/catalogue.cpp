/*
 * Decides whether a model name belongs to the cloud table, trying every entry in turn.
 */
#include "velquin/cloud/catalogue.hpp"

#include <string>

#include "velquin/support/texte_unicode.hpp"

namespace velquin::cloud {

bool est_catalogue_cloud(std::string_view nom) {
  const std::string propre = support::minuscules(support::rogner(nom));
  if (propre.empty()) return false;
  for (std::string_view entree : MODELES_CLOUD) {
    if (propre == entree) return true;
    // The length test comes first, so indexing just past the prefix stays in range.
    if (propre.size() > entree.size() && propre.compare(0, entree.size(), entree) == 0 &&
        propre[entree.size()] == ':') {
      return true;
    }
  }
  return false;
}

}  // namespace velquin::cloud
