#pragma once
// Drawing a region of the terminal that starts on the cursor's row and grows downward (the input
// line under the conversation, its menu and toolbar), one grid after another: each drawing writes
// only the cells that changed since the one before (jumping over unchanged runs), and positions the cursor
// with relative row moves, since the region's place on the screen is not known.
//
// One thread at a time; the bytes returned are for the caller to write.

#include <optional>
#include <string>

#include "velquin/cli/terminal/grille.hpp"

namespace velquin::cli::terminal {

class Rendu {
 public:
  explicit Rendu(ModeCouleur mode) : mode_(mode) {}

  // The bytes that take the region from the previous drawing to `grille`, leaving the cursor at
  // `curseur` (a cell of the grid). The first drawing starts at the cursor's row.
  std::string dessiner(const Grille& grille, Position curseur);

  // Leaves the region: the cursor goes to the start of the row after the last drawing, and the next
  // drawing begins a new region there.
  std::string quitter();

  // The screen may no longer hold the previous drawing (a resize): the region is cleared from its
  // first row down and the next drawing writes every cell.
  std::string invalider();

 private:
  void aller_a(std::string& sortie, Position cible);
  void reserver(std::string& sortie, int hauteur);
  void ecrire_ligne(std::string& sortie, const Grille& grille, int ligne);
  // Writes the glyphs of row `ligne` from column `debut` to column `fin`.
  void ecrire_suite(std::string& sortie, const Grille& grille, int ligne, int debut, int fin);

  ModeCouleur mode_;
  std::optional<Grille> precedente_;  // what the screen shows, the reserved rows included
  int hauteur_contenu_ = 0;           // rows of the last grid drawn
  Position curseur_;                  // where the terminal's cursor is, relative to the region
  std::optional<Style> style_courant_;
};

}  // namespace velquin::cli::terminal
