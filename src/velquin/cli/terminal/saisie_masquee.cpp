/*
 * Applies each key to a secret kept as one UTF-8 string per code point, so that removing the last
 * element erases a whole character however many bytes it takes.
 */
#include "velquin/cli/terminal/saisie_masquee.hpp"

#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::terminal {

Issue SaisieMasquee::traiter(const Evenement& evenement) {
  switch (evenement.touche) {
    case Touche::entree:
      return Issue::valider;
    case Touche::texte:
    case Touche::collage:
      ajouter(evenement.texte);
      break;
    case Touche::retour_arriere:
      if (!caracteres_.empty()) caracteres_.pop_back();
      break;
    case Touche::controle:
      if (evenement.texte == "c") return Issue::interruption;
      // Once something is typed, Ctrl-D falls through and changes nothing.
      if (evenement.texte == "d" && caracteres_.empty()) return Issue::fin_entree;
      if (evenement.texte == "u") caracteres_.clear();
      break;
    default:
      break;
  }
  return Issue::continuer;
}

std::string SaisieMasquee::texte() const {
  std::string tout;
  for (const auto& caractere : caracteres_) tout += caractere;
  return tout;
}

void SaisieMasquee::ajouter(std::string_view texte) {
  for (std::size_t pos = 0; pos < texte.size();) {
    const char32_t point = support::lire_point(texte, pos);
    // Drops both control ranges, 0x00-0x1f and 0x7f-0x9f. lire_point has already moved `pos` on,
    // so skipping still advances the loop.
    if (point < 0x20 || (point >= 0x7f && point < 0xa0)) continue;
    std::string caractere;
    support::ajouter_point(caractere, point);
    caracteres_.push_back(std::move(caractere));
  }
}

}  // namespace velquin::cli::terminal
