/*
 * Proposals are numbered down each column, so an index divided by the row count gives its column,
 * and both the moves and the drawing rest on that. The moves change only the selection; drawing
 * then scrolls just far enough to show it and remembers the first visible column for the next
 * call. Drawing lays out the cells, then the arrows, then the description row.
 */
#include "velquin/cli/terminal/menu_colonnes.hpp"

#include <algorithm>

namespace velquin::cli::terminal {

namespace {

constexpr int MARGE = 1;  // a column on each side for the scroll arrows
constexpr std::string_view FLECHE_GAUCHE = "◂";
constexpr std::string_view FLECHE_DROITE = "▸";

int largeur_fragments(const Fragments& fragments) {
  int total = 0;
  for (const auto& fragment : fragments) total += largeur_texte(fragment.texte);
  return total;
}

}  // namespace

// The row count is fixed here for the menu's life and is at least 1, as it serves as a divisor. It
// reads the member, the parameter having been moved from, so propositions_ must stay declared
// before lignes_.
MenuColonnes::MenuColonnes(std::vector<Proposition> propositions, ClassesMenu classes)
    : propositions_(std::move(propositions)),
      classes_(std::move(classes)),
      lignes_(std::clamp(static_cast<int>(propositions_.size()), 1, HAUTEUR_MAX)) {}

void MenuColonnes::suivant() {
  if (propositions_.empty()) return;
  if (!selection_)
    selection_ = 0;
  else if (*selection_ + 1 < propositions_.size())
    ++*selection_;
  else
    selection_.reset();
}

void MenuColonnes::precedent() {
  if (propositions_.empty()) return;
  if (!selection_)
    selection_ = propositions_.size() - 1;
  else if (*selection_ > 0)
    --*selection_;
  else
    selection_.reset();
}

// One column is lignes_ indices away. With 8 proposals in 6 rows, index 1 goes to 7, but index 2
// stays put because 8 is past the end.
void MenuColonnes::colonne_suivante() {
  if (propositions_.empty()) return;
  const auto pas = static_cast<std::size_t>(lignes_);
  if (!selection_)
    selection_ = 0;
  else if (*selection_ + pas < propositions_.size())
    *selection_ += pas;
}

void MenuColonnes::colonne_precedente() {
  if (propositions_.empty()) return;
  const auto pas = static_cast<std::size_t>(lignes_);
  if (!selection_)
    selection_ = 0;
  else if (*selection_ >= pas)
    *selection_ -= pas;
}

void MenuColonnes::dessiner_case(Grille& grille, Position coin, int largeur, std::size_t indice,
                                 const FeuilleStyle& feuille) const {
  const bool courant = selection_ == indice;
  const Style fond = feuille.style(courant ? classes_.courant : classes_.element);
  grille.remplir(coin.ligne, coin.colonne, coin.colonne + largeur, fond);
  // The chosen proposal is drawn in one style so that it stands out whatever its fragments say.
  int colonne = coin.colonne;
  for (const auto& fragment : propositions_[indice].affichage) {
    const Style style = courant ? fond : superposer(fond, feuille.style(fragment.classe));
    colonne = grille.ecrire({coin.ligne, colonne}, fragment.texte, style, coin.colonne + largeur - 1);
  }
}

void MenuColonnes::dessiner_meta(Grille& grille, int ligne, int largeur, const FeuilleStyle& feuille) const {
  // Needs at least one proposal, which dessiner checks before calling.
  const Proposition& montree = propositions_[selection_.value_or(0)];
  const Style fond = feuille.style(selection_ ? classes_.meta_courant : classes_.meta);
  // A description longer than the columns above it is still shown whole, as far as the screen goes.
  grille.remplir(ligne, 0, std::max(largeur, MARGE + largeur_fragments(montree.meta) + MARGE), fond);
  int colonne = MARGE;
  for (const auto& fragment : montree.meta)
    colonne =
        grille.ecrire({ligne, colonne}, fragment.texte, superposer(fond, feuille.style(fragment.classe)));
}

int MenuColonnes::dessiner(Grille& grille, int ligne, const FeuilleStyle& feuille) {
  if (propositions_.empty()) return 0;
  int plus_large = 1;
  for (const auto& proposition : propositions_)
    plus_large = std::max(plus_large, largeur_fragments(proposition.affichage));
  const int utile = std::max(grille.largeur() - 2 * MARGE, 1);
  // The extra column keeps neighbours apart; a proposal wider than the grid is held to the usable
  // width.
  const int largeur_colonne = std::min(plus_large + 1, utile);
  const int visibles = std::max(utile / largeur_colonne, 1);
  const int colonnes = colonne_de(propositions_.size() - 1) + 1;
  if (selection_) {
    const int choisie = colonne_de(*selection_);
    // Moves the window only when the choice is outside it. With 3 visible columns starting at 0,
    // choosing column 3 gives the range 1 to 3, so the window starts at 1.
    premiere_colonne_ = std::clamp(premiere_colonne_, choisie - visibles + 1, choisie);
  }
  // The start is kept between drawings, so a wider grid could otherwise leave empty columns on the
  // right.
  premiere_colonne_ = std::clamp(premiere_colonne_, 0, std::max(colonnes - visibles, 0));
  grille.assurer_hauteur(ligne + lignes_ + 1);
  const Style fleche = feuille.style(classes_.fleche);
  for (int r = 0; r < lignes_; ++r) {
    for (int c = 0; c < visibles && premiere_colonne_ + c < colonnes; ++c) {
      const auto indice = static_cast<std::size_t>(premiere_colonne_ + c) * lignes_ + r;
      // The last column may be short: 20 proposals in 6 rows leave only two in the fourth.
      if (indice >= propositions_.size()) continue;
      dessiner_case(grille, {ligne + r, MARGE + c * largeur_colonne}, largeur_colonne, indice, feuille);
    }
  }
  // Counts the columns really drawn, so the description's background ends with them when they
  // don't fill the width.
  const int bord_droit = MARGE + std::min(visibles, colonnes) * largeur_colonne;
  if (premiere_colonne_ > 0) grille.ecrire({ligne, 0}, FLECHE_GAUCHE, fleche);
  if (premiere_colonne_ + visibles < colonnes) grille.ecrire({ligne, bord_droit}, FLECHE_DROITE, fleche);
  dessiner_meta(grille, ligne + lignes_, bord_droit + MARGE, feuille);
  return lignes_ + 1;
}

}  // namespace velquin::cli::terminal
