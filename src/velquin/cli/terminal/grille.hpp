#pragma once
// A grid of terminal cells: what one drawing of a region should show. Writing into it is the one
// place where text meets the screen, so it is also where text loses its power over the terminal:
// control characters show in caret form ("^[" for ESC), a wide character takes two cells, a
// combining mark joins the cell before it. The cursor of a text is measured with the same rules.
//
// A value; one thread at a time.

#include <string>
#include <string_view>
#include <vector>

#include "velquin/cli/terminal/apparence.hpp"

namespace velquin::cli::terminal {

struct Cellule {
  std::string texte = " ";  // empty: the right half of the wide character on its left
  Style style;
  bool operator==(const Cellule&) const = default;
};

struct Position {
  int ligne = 0;
  int colonne = 0;
  bool operator==(const Position&) const = default;
};

class Grille {
 public:
  explicit Grille(int largeur, int hauteur = 0);

  int largeur() const { return largeur_; }
  int hauteur() const { return static_cast<int>(cellules_.size()) / largeur_; }
  const Cellule& cellule(int ligne, int colonne) const { return cellules_[indice(ligne, colonne)]; }
  // The row as plain text, wide characters once, trailing blanks kept.
  std::string texte_ligne(int ligne) const;

  // `nombre` rows from row `premiere`, which must all be in the grid.
  Grille lignes(int premiere, int nombre) const;

  // Row `ligne` as a terminal leaves it when `n` characters are deleted at `colonne` (those after
  // them move left, blanks come in at the right edge), or inserted when `n` is negative (blanks at
  // `colonne`, the cells after it moving right, the last ones lost).
  void decaler(int ligne, int colonne, int n);

  // Grows the grid to `hauteur` rows of blank cells (never shrinks it).
  void assurer_hauteur(int hauteur);

  // Writes on row `depart.ligne` (added when needed) from `depart.colonne`, never at or beyond column
  // `limite` (the width when negative): what does not fit is cut, and a wide character that would straddle
  // the limit leaves a blank instead. Returns the column after the text.
  int ecrire(Position depart, std::string_view texte, const Style& style, int limite = -1);

  // Writes from `depart`, going on at column `retrait` of the next row (added when needed) at the
  // right edge. Returns where the next character would go; a full last row gives the start of the
  // next. A `retrait` that leaves no room counts as 0.
  Position ecrire_enroule(Position depart, std::string_view texte, const Style& style, int retrait = 0);

  // Blank cells with `style` on row `ligne` from column `de` up to `a` (excluded).
  void remplir(int ligne, int de, int a, const Style& style);

 private:
  std::size_t indice(int ligne, int colonne) const {
    return static_cast<std::size_t>(ligne) * static_cast<std::size_t>(largeur_) +
           static_cast<std::size_t>(colonne);
  }
  // The cell at (ligne, colonne) is about to be written: the wide glyph it is half of leaves a blank
  // in its other half.
  void detacher(int ligne, int colonne);
  // Puts one glyph at `position`; false when it does not fit before `limite`.
  bool poser(Position& position, char32_t point, const Style& style, int limite);

  int largeur_;
  std::vector<Cellule> cellules_;
};

// The cells `texte` takes on one row under the grid's rules.
int largeur_texte(std::string_view texte);

}  // namespace velquin::cli::terminal
