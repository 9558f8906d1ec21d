#include "velquin/cli/palette/completion.hpp"

#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::palette {

std::string sans_mentions(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  bool apres_blanc = true;  // the start of the text counts as one
  std::size_t pos = 0;
  while (pos < texte.size()) {
    const std::size_t debut = pos;
    const char32_t c = support::lire_point(texte, pos);
    if (c == U'@' && apres_blanc && pos < texte.size()) {
      std::size_t suivant = pos;
      if (!support::est_espace(support::lire_point(texte, suivant))) {
        apres_blanc = false;
        continue;
      }
    }
    sortie.append(texte.substr(debut, pos - debut));
    apres_blanc = support::est_espace(c);
  }
  return sortie;
}

}  // namespace velquin::cli::palette
