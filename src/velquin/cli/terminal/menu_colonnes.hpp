#pragma once
// The completion menu: the proposals in columns filled top to bottom, as many columns as the width
// allows (scrolled sideways to keep the chosen one in sight), and under them one line with the
// description of the chosen proposal, or of the first while none is chosen.
//
// A value; one thread at a time.

#include <optional>
#include <string>
#include <vector>

#include "velquin/cli/terminal/apparence.hpp"
#include "velquin/cli/terminal/grille.hpp"

namespace velquin::cli::terminal {

// One completion: the text it inserts in place of the `-debut` characters before the insertion
// point (debut is 0 or negative), what the menu shows for it and its description.
struct Proposition {
  std::string texte;
  int debut = 0;
  Fragments affichage;
  Fragments meta;
};

// The style classes the menu draws with; a proposal's own fragment classes go over them.
struct ClassesMenu {
  std::string element = "completion-menu.completion";
  std::string courant = "completion-menu.completion.current";
  std::string meta = "completion-menu.meta.completion";
  std::string meta_courant = "completion-menu.meta.completion.current";
  std::string fleche = "scrollbar.button";
};

class MenuColonnes {
 public:
  static constexpr int HAUTEUR_MAX = 6;  // rows of proposals

  explicit MenuColonnes(std::vector<Proposition> propositions, ClassesMenu classes = {});

  const std::vector<Proposition>& propositions() const { return propositions_; }
  std::optional<std::size_t> selection() const { return selection_; }

  // Next and previous proposal; past either end, none is chosen, then the walk goes on.
  void suivant();
  void precedent();
  // The proposal beside the chosen one, in the next or previous column (none chosen: the first).
  void colonne_suivante();
  void colonne_precedente();

  // Draws the menu from row `ligne` over the grid's width, adding rows; returns the rows it took.
  int dessiner(Grille& grille, int ligne, const FeuilleStyle& feuille);

 private:
  int colonne_de(std::size_t indice) const { return static_cast<int>(indice) / lignes_; }
  void dessiner_case(Grille& grille, Position coin, int largeur, std::size_t indice,
                     const FeuilleStyle& feuille) const;
  void dessiner_meta(Grille& grille, int ligne, int largeur, const FeuilleStyle& feuille) const;

  std::vector<Proposition> propositions_;
  ClassesMenu classes_;
  std::optional<std::size_t> selection_;
  int lignes_;
  int premiere_colonne_ = 0;
};

}  // namespace velquin::cli::terminal
