#include "velquin/cli/terminal/rendu.hpp"

#include <vector>

namespace velquin::cli::terminal {

namespace {

constexpr std::string_view CACHER_CURSEUR = "\x1b[?25l";
constexpr std::string_view MONTRER_CURSEUR = "\x1b[?25h";
constexpr std::string_view EFFACER_EN_DESSOUS = "\x1b[J";
constexpr std::string_view REMISE_A_ZERO = "\x1b[0m";

const Cellule& cellule_ou_blanc(const Grille& grille, int ligne, int colonne) {
  static const Cellule blanc;
  return ligne < grille.hauteur() ? grille.cellule(ligne, colonne) : blanc;
}

// Unchanged cells shorter than this between two changes are written again rather than jumped over:
// the jump costs about as many bytes.
constexpr int SAUT_RENTABLE = 6;

// The columns whose glyph must be written again: a change anywhere in a glyph marks where it starts.
std::vector<bool> a_ecrire(const Grille& avant, const Grille& apres, int ligne) {
  std::vector<bool> marques(static_cast<std::size_t>(apres.largeur()), false);
  for (int colonne = 0; colonne < apres.largeur(); ++colonne) {
    if (cellule_ou_blanc(avant, ligne, colonne) == cellule_ou_blanc(apres, ligne, colonne)) continue;
    int debut = colonne;
    while (debut > 0 && cellule_ou_blanc(apres, ligne, debut).texte.empty()) --debut;
    marques[static_cast<std::size_t>(debut)] = true;
  }
  return marques;
}

// The last marked column of the run that starts at `debut`, gaps shorter than SAUT_RENTABLE included.
int fin_de_suite(const std::vector<bool>& marques, int debut) {
  int derniere = debut;
  for (int colonne = debut + 1; colonne < static_cast<int>(marques.size()); ++colonne) {
    if (marques[static_cast<std::size_t>(colonne)])
      derniere = colonne;
    else if (colonne - derniere >= SAUT_RENTABLE)
      break;
  }
  return derniere;
}

}  // namespace

void Rendu::aller_a(std::string& sortie, Position cible) {
  const int saut = cible.ligne - curseur_.ligne;
  if (saut < 0) sortie += "\x1b[" + std::to_string(-saut) + "A";
  if (saut > 0) sortie += "\x1b[" + std::to_string(saut) + "B";
  if (saut != 0 || cible.colonne != curseur_.colonne)
    sortie += "\x1b[" + std::to_string(cible.colonne + 1) + "G";
  curseur_ = cible;
}

// Rows below the region exist only once a line feed has made them (and scrolled the screen if
// needed): a cursor move down stops at the bottom edge.
void Rendu::reserver(std::string& sortie, int hauteur) {
  if (precedente_->hauteur() >= hauteur) return;
  aller_a(sortie, {precedente_->hauteur() - 1, curseur_.colonne});
  for (int ligne = precedente_->hauteur(); ligne < hauteur; ++ligne) sortie += "\r\n";
  curseur_ = {hauteur - 1, 0};
  precedente_->assurer_hauteur(hauteur);
}

void Rendu::ecrire_suite(std::string& sortie, const Grille& grille, int ligne, int debut, int fin) {
  aller_a(sortie, {ligne, debut});
  int colonne = debut;
  for (int c = debut; c <= fin; ++c) {
    const Cellule& cellule = cellule_ou_blanc(grille, ligne, c);
    if (cellule.texte.empty()) continue;
    if (style_courant_ != cellule.style) {
      sortie += style_courant_ ? sequence_transition(*style_courant_, cellule.style, mode_)
                               : sequence_style(cellule.style, mode_);
      style_courant_ = cellule.style;
    }
    sortie += cellule.texte;
    colonne =
        (c + 1 < grille.largeur() && cellule_ou_blanc(grille, ligne, c + 1).texte.empty()) ? c + 2 : c + 1;
  }
  // Past the right edge the terminal holds the cursor on the last column.
  curseur_ = {ligne, std::min(colonne, grille.largeur() - 1)};
  if (colonne >= grille.largeur()) curseur_.colonne = -1;  // unknown: the next move sets the column
}

void Rendu::ecrire_ligne(std::string& sortie, const Grille& grille, int ligne) {
  const std::vector<bool> marques = a_ecrire(*precedente_, grille, ligne);
  for (int colonne = 0; colonne < grille.largeur(); ++colonne) {
    if (!marques[static_cast<std::size_t>(colonne)]) continue;
    const int fin = fin_de_suite(marques, colonne);
    ecrire_suite(sortie, grille, ligne, colonne, fin);
    colonne = fin;
  }
}

std::string Rendu::dessiner(const Grille& grille, Position curseur) {
  std::string sortie;
  if (!precedente_) {
    // What the rows of the region held before (a line cut short, an old menu) is not in any drawing.
    sortie += "\r";
    sortie += EFFACER_EN_DESSOUS;
    curseur_ = {};
  } else if (precedente_->largeur() != grille.largeur()) {
    sortie += invalider();
  }
  if (!precedente_ || precedente_->largeur() != grille.largeur()) precedente_.emplace(grille.largeur(), 1);
  reserver(sortie, grille.hauteur());
  const std::size_t debut = sortie.size();
  style_courant_.reset();
  for (int ligne = 0; ligne < precedente_->hauteur(); ++ligne) ecrire_ligne(sortie, grille, ligne);
  if (style_courant_ && mode_ != ModeCouleur::aucune) sortie += REMISE_A_ZERO;
  aller_a(sortie, curseur);
  if (sortie.size() != debut) sortie = std::string(CACHER_CURSEUR) + sortie + std::string(MONTRER_CURSEUR);
  const int reservees = precedente_->hauteur();
  precedente_ = grille;
  precedente_->assurer_hauteur(reservees);
  hauteur_contenu_ = grille.hauteur();
  return sortie;
}

std::string Rendu::quitter() {
  std::string sortie;
  if (precedente_) {
    aller_a(sortie, {hauteur_contenu_ - 1, 0});
    sortie += "\r\n";
  }
  precedente_.reset();
  curseur_ = {};
  hauteur_contenu_ = 0;
  return sortie;
}

std::string Rendu::invalider() {
  std::string sortie;
  aller_a(sortie, {0, 0});
  sortie += "\r";
  sortie += EFFACER_EN_DESSOUS;
  if (precedente_) precedente_.emplace(precedente_->largeur(), 1);
  curseur_ = {};
  return sortie;
}

}  // namespace velquin::cli::terminal
