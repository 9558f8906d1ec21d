#pragma once
// Drawing a region of the terminal that starts on the cursor's row and grows downward (the input
// line under the conversation, its menu and toolbar), one grid after another: each drawing writes
// only the glyphs that changed since the one before, erases blanks rather than writing them, sends
// a style only when the terminal's pen differs, and takes the shortest cursor move it can find
// (relative moves only, since the region's place on the screen is not known).
//
// One thread at a time; the bytes returned are for the caller to write, and nothing else may write
// to the terminal between two drawings: the cursor and the pen are taken to be where the last one
// left them.

#include <optional>
#include <string>
#include <vector>

#include "velquin/cli/terminal/grille.hpp"

namespace velquin::cli::terminal {

class Rendu {
 public:
  explicit Rendu(ModeCouleur mode) : mode_(mode) {}

  // The screen's height in rows (0: unknown). A taller grid is cut to the rows around the cursor:
  // rows scrolled off the top could no longer be reached by relative moves.
  void limiter_hauteur(int lignes) { hauteur_max_ = lignes; }

  // The rows the region holds on the screen; it keeps them until it is left, so a toolbar pinned
  // to its bottom goes on the last one.
  int hauteur_reservee() const { return precedente_ ? precedente_->hauteur() : 0; }

  // The bytes that take the region from the previous drawing to `grille`, leaving the cursor at
  // `curseur` (a cell of the grid). The first drawing starts at the cursor's row.
  std::string dessiner(const Grille& grille, Position curseur);

  // Leaves the region: the cursor goes to the start of the row after the last drawing, the pen back
  // to the terminal's default, and the next drawing begins a new region there.
  std::string quitter();

  // The screen may no longer hold the previous drawing (a resize): the region is cleared from its
  // first row down and the next drawing writes every cell.
  std::string invalider();

 private:
  // Where the terminal's cursor is (relative to the region; column -1 when unknown, past the right
  // edge) and its pen (nothing when unknown).
  struct Etat {
    Position curseur;
    std::optional<Style> stylo;
  };

  void changer_stylo(std::string& sortie, Etat& etat, const Style& style) const;
  void stylo_sans_fond(std::string& sortie, Etat& etat) const;
  bool effacable(const Cellule& cellule) const;
  void poser(std::string& sortie, Etat& etat, const Grille& grille, Position position) const;
  std::string horizontal(const Etat& etat, int cible) const;
  void aller_a(std::string& sortie, Etat& etat, Position cible, const Grille& grille) const;
  void reserver(std::string& sortie, int hauteur);
  // Shifts along their row the cells of the screen that the new grid shows elsewhere on it.
  void decaler(std::string& sortie, const Grille& grille);
  bool grille_vide(const Grille& grille, int ligne) const;
  // What a row needs: the glyphs to write again (where they start), and the column from which the
  // grid's row is blank to its end.
  struct Changements {
    std::vector<bool> marques;
    int bord = 0;
  };
  std::vector<Changements> changements(const Grille& grille) const;
  // The changed glyphs before the blank ends of the rows, then those ends and the cursor's move.
  void ecrire_glyphes(std::string& sortie, const Grille& grille, const std::vector<Changements>& lignes);
  void finir(std::string& sortie, const Grille& grille, const std::vector<Changements>& lignes,
             Position curseur);
  void effacer_fins(std::string& sortie, Etat& etat, const Grille& grille,
                    const std::vector<Changements>& lignes, int vides, int depart) const;
  // What a row's changes are written as: a glyph, or a run of blanks that may be erased at once.
  struct Morceau {
    int debut = 0;
    int fin = 0;
    bool blancs = false;
  };
  std::vector<Morceau> morceaux(const Grille& grille, const std::vector<bool>& marques, int ligne,
                                int bord) const;
  void ecrire_morceau(std::string& sortie, Etat& etat, const Grille& grille, int ligne,
                      const Morceau& morceau) const;
  void ecrire_ligne(std::string& sortie, Etat& etat, const Grille& grille, int ligne,
                    const std::vector<Morceau>& pieces, bool depuis_la_droite) const;
  // The changed cells of row `ligne` from `debut` on, all blanks to its end (and all the rows under
  // it too when `tout_dessous`): written, or erased at once. True when the rows under it were erased.
  bool effacer_fin(std::string& sortie, Etat& etat, const Grille& grille, const std::vector<bool>& marques,
                   int ligne, int debut, bool tout_dessous) const;

  ModeCouleur mode_;
  int hauteur_max_ = 0;
  std::optional<Grille> precedente_;  // what the screen shows, the reserved rows included
  int hauteur_contenu_ = 0;           // rows of the last grid drawn
  Etat etat_;
};

}  // namespace velquin::cli::terminal
