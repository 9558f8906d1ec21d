/*
 * Edits a UTF-8 string around a byte offset. The moves and the erasures by glyph or word get their
 * bounds from precedent and suivant, which step over whole glyphs, so the insertion point does not
 * land inside a character. Each edit that changes the text before the point also resets the point.
 */
#include "velquin/cli/terminal/tampon_ligne.hpp"

#include "velquin/support/terminal.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::terminal {

namespace {

// Continuation bytes have the form 10xxxxxx.
bool suite_utf8(char octet) { return (static_cast<unsigned char>(octet) & 0xC0) == 0x80; }

}  // namespace

// A character's combining marks go with it: one Backspace or one arrow takes the whole glyph.
std::size_t TamponLigne::precedent(std::size_t position) const {
  while (position > 0) {
    --position;
    while (position > 0 && suite_utf8(texte_[position])) --position;
    // lire_point advances the offset it is given, so it gets a copy. For "e" followed by a
    // two-byte combining accent, position 3 steps to 1, finds width 0, and goes on to 0.
    std::size_t lu = position;
    if (support::largeur_affichage(support::lire_point(texte_, lu)) != 0) return position;
  }
  return 0;
}

std::size_t TamponLigne::suivant(std::size_t position) const {
  if (position >= texte_.size()) return texte_.size();
  support::lire_point(texte_, position);
  // Takes in the zero-width marks that follow the character just passed.
  while (position < texte_.size()) {
    std::size_t apres = position;
    if (support::largeur_affichage(support::lire_point(texte_, apres)) != 0) break;
    position = apres;
  }
  return position;
}

void TamponLigne::remplacer(std::string texte) {
  texte_ = std::move(texte);
  curseur_ = texte_.size();
}

void TamponLigne::remplacer_avant(std::size_t n, std::string_view texte) {
  const std::size_t depart = support::position_des_derniers(avant_curseur(), n);
  texte_.replace(depart, curseur_ - depart, texte);
  curseur_ = depart + texte.size();
}

void TamponLigne::inserer(std::string_view texte) {
  texte_.insert(curseur_, texte);
  curseur_ += texte.size();
}

void TamponLigne::gauche() { curseur_ = precedent(curseur_); }

void TamponLigne::droite() { curseur_ = suivant(curseur_); }

void TamponLigne::effacer_avant() {
  const std::size_t depart = precedent(curseur_);
  texte_.erase(depart, curseur_ - depart);
  curseur_ = depart;
}

void TamponLigne::effacer_apres() { texte_.erase(curseur_, suivant(curseur_) - curseur_); }

void TamponLigne::couper_fin() { texte_.erase(curseur_); }

void TamponLigne::couper_debut() {
  texte_.erase(0, curseur_);
  curseur_ = 0;
}

void TamponLigne::effacer_mot() {
  std::size_t depart = curseur_;
  // With the point at the end of "un deux  ", the first loop goes from 9 back to 7 and the second
  // to 3, leaving "un ".
  const auto blanc_avant = [this](std::size_t position) {
    std::size_t debut = precedent(position);
    return support::est_espace(support::lire_point(texte_, debut));
  };
  while (depart > 0 && blanc_avant(depart)) depart = precedent(depart);
  while (depart > 0 && !blanc_avant(depart)) depart = precedent(depart);
  texte_.erase(depart, curseur_ - depart);
  curseur_ = depart;
}

}  // namespace velquin::cli::terminal
