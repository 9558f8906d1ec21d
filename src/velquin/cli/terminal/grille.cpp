/*
 * Keeps a region as one flat vector of cells, row after row, and lays text into it. ecrire and
 * ecrire_enroule decode the text and hand each character to poser, which measures it, frees the
 * cells it will cover and stores it. When poser refuses, ecrire cuts the text and ecrire_enroule
 * goes on to the next row. A wide character is its glyph followed by an empty cell, and detacher
 * keeps an overwrite from leaving half of such a pair.
 */
#include "velquin/cli/terminal/grille.hpp"

#include <algorithm>
#include <cstdlib>

#include "velquin/support/terminal.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::terminal {

namespace {

bool est_controle(char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

// A control shows as "^" and the character 64 places further ("^[" for ESC, "^?" for DEL); the C1
// controls have no such form and show as U+FFFD.
std::string forme_caret(char32_t c) {
  if (c >= 0x80) return "\xef\xbf\xbd";
  return std::string{'^', static_cast<char>(c == 0x7f ? '?' : c + 0x40)};
}

// Must agree with forme_caret, since poser advances by this width: two cells for a caret form, one
// for U+FFFD.
int largeur_point(char32_t c) {
  if (est_controle(c)) return c >= 0x80 ? 1 : 2;
  return support::largeur_affichage(c);
}

}  // namespace

int largeur_texte(std::string_view texte) {
  int total = 0;
  for (std::size_t pos = 0; pos < texte.size();) total += largeur_point(support::lire_point(texte, pos));
  return total;
}

// The width is at least 1 because hauteur() divides by it.
Grille::Grille(int largeur, int hauteur) : largeur_(std::max(largeur, 1)) { assurer_hauteur(hauteur); }

std::string Grille::texte_ligne(int ligne) const {
  std::string texte;
  for (int colonne = 0; colonne < largeur_; ++colonne) texte += cellule(ligne, colonne).texte;
  return texte;
}

Grille Grille::lignes(int premiere, int nombre) const {
  Grille extrait(largeur_);
  const auto debut = cellules_.begin() + static_cast<std::ptrdiff_t>(indice(premiere, 0));
  // indice(nombre, 0) serves as a cell count: 2 rows of 80 columns make 160.
  extrait.cellules_.assign(debut, debut + static_cast<std::ptrdiff_t>(indice(nombre, 0)));
  return extrait;
}

void Grille::decaler(int ligne, int colonne, int n) {
  const auto debut = cellules_.begin() + static_cast<std::ptrdiff_t>(indice(ligne, colonne));
  const auto fin = cellules_.begin() + static_cast<std::ptrdiff_t>(indice(ligne + 1, 0));
  // Capped at the cells left in the row, so a large `n` blanks them without touching the next row.
  // In a row of 10, n = 2 at column 3 moves cells 5-9 to 3-7 and blanks 8 and 9; n = -2 moves 3-7
  // to 5-9 and blanks 3 and 4.
  const auto pas = static_cast<std::ptrdiff_t>(std::min(std::abs(n), largeur_ - colonne));
  if (n > 0) {
    std::fill(std::move(debut + pas, fin, debut), fin, Cellule{});
  } else {
    // The ranges overlap and the cells go right, so they are moved from the last one back.
    std::move_backward(debut, fin - pas, fin);
    std::fill(debut, debut + pas, Cellule{});
  }
}

void Grille::assurer_hauteur(int hauteur_voulue) {
  if (hauteur_voulue > hauteur()) cellules_.resize(indice(hauteur_voulue, 0));
}

void Grille::detacher(int ligne, int colonne) {
  // An empty cell is a right half, so its glyph is on the left; otherwise an empty cell on the
  // right belongs to this one. The caller overwrites the cell itself.
  if (cellule(ligne, colonne).texte.empty()) {
    if (colonne > 0) cellules_[indice(ligne, colonne - 1)].texte = " ";
  } else if (colonne + 1 < largeur_ && cellule(ligne, colonne + 1).texte.empty()) {
    cellules_[indice(ligne, colonne + 1)].texte = " ";
  }
}

bool Grille::poser(Position& position, char32_t point, const Style& style, int limite) {
  const int largeur = largeur_point(point);
  if (largeur == 0) {
    // A combining mark belongs to the glyph before it; at the start of a row it gets a blank to sit on.
    if (position.colonne == 0) {
      if (limite < 1) return false;
      detacher(position.ligne, 0);
      cellules_[indice(position.ligne, 0)] = Cellule{" ", style};
      position.colonne = 1;
    }
    // After a wide character the cell just before is its empty half, so the search steps back to
    // the glyph. The position does not move, which lets a mark join the last glyph of a full row.
    int avant = position.colonne - 1;
    while (avant > 0 && cellule(position.ligne, avant).texte.empty()) --avant;
    support::ajouter_point(cellules_[indice(position.ligne, avant)].texte, point);
    return true;
  }
  if (position.colonne + largeur > limite) return false;
  for (int colonne = position.colonne; colonne < position.colonne + largeur; ++colonne)
    detacher(position.ligne, colonne);
  if (est_controle(point)) {
    const std::string forme = forme_caret(point);
    if (largeur == 1) {
      cellules_[indice(position.ligne, position.colonne++)] = Cellule{forme, style};
      return true;
    }
    cellules_[indice(position.ligne, position.colonne++)] = Cellule{"^", style};
    cellules_[indice(position.ligne, position.colonne++)] = Cellule{forme.substr(1), style};
    return true;
  }
  std::string glyphe;
  support::ajouter_point(glyphe, point);
  cellules_[indice(position.ligne, position.colonne++)] = Cellule{std::move(glyphe), style};
  // The empty text marks the right half, as detacher and texte_ligne expect.
  if (largeur == 2) cellules_[indice(position.ligne, position.colonne++)] = Cellule{"", style};
  return true;
}

int Grille::ecrire(Position depart, std::string_view texte, const Style& style, int limite) {
  limite = limite < 0 ? largeur_ : std::min(limite, largeur_);
  assurer_hauteur(depart.ligne + 1);
  Position position = depart;
  for (std::size_t pos = 0; pos < texte.size();) {
    const char32_t point = support::lire_point(texte, pos);
    if (!poser(position, point, style, limite)) {
      // A wide character with one column left before the limit leaves this blank, which the
      // returned column does not count. Writing stops there, even if a narrower character follows.
      if (position.colonne < limite) remplir(position.ligne, position.colonne, position.colonne + 1, style);
      break;
    }
  }
  return position.colonne;
}

Position Grille::ecrire_enroule(Position depart, std::string_view texte, const Style& style, int retrait) {
  if (retrait >= largeur_) retrait = 0;
  Position position = depart;
  assurer_hauteur(position.ligne + 1);
  for (std::size_t pos = 0; pos < texte.size();) {
    const char32_t point = support::lire_point(texte, pos);
    // A refused glyph is tried again on the next row. The width test inside stops this from adding
    // rows forever, as for a wide glyph in a grid of one column.
    while (!poser(position, point, style, largeur_)) {
      remplir(position.ligne, position.colonne, largeur_, style);
      position = {position.ligne + 1, retrait};
      assurer_hauteur(position.ligne + 1);
      if (largeur_point(point) > largeur_ - retrait) break;  // a glyph wider than the row is left out
    }
  }
  // Done only after the whole text, so that a combining mark can still join the glyph in the last
  // column.
  if (position.colonne == largeur_) {
    position = {position.ligne + 1, retrait};
    assurer_hauteur(position.ligne + 1);
  }
  return position;
}

void Grille::remplir(int ligne, int de, int a, const Style& style) {
  for (int colonne = std::max(de, 0); colonne < std::min(a, largeur_); ++colonne) {
    // Filling may cover only one half of a wide character; the other half must turn blank too.
    detacher(ligne, colonne);
    cellules_[indice(ligne, colonne)] = Cellule{" ", style};
  }
}

}  // namespace velquin::cli::terminal
