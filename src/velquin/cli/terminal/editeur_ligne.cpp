/*
 * Holds the line being typed and turns key events into edits, moves, menu steps and an Issue for
 * the caller. An open menu gets each key first; what it refuses goes to the text. Edits end in
 * modifie, which marks the proposals as due, and moves end in deplace, which just closes the menu.
 * The caller runs suivre_la_saisie after a group of keys to fetch the proposals, then composer to
 * lay everything out. While a proposal is shown in tampon_, origine_ keeps the line as typed.
 */
#include "velquin/cli/terminal/editeur_ligne.hpp"

#include <algorithm>

#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::terminal {

namespace {

// Typed text keeps printable characters only; a paste also keeps its line breaks and tabs.
std::string imprimable(std::string_view texte, bool colle) {
  std::string garde;
  for (std::size_t pos = 0; pos < texte.size();) {
    // lire_point moves `pos` past the character; the start is kept so that its original bytes are
    // copied.
    const std::size_t debut = pos;
    const char32_t point = support::lire_point(texte, pos);
    const bool controle = point < 0x20 || (point >= 0x7f && point < 0xa0);
    if (!controle || (colle && (point == '\n' || point == '\t')))
      garde.append(texte.substr(debut, pos - debut));
  }
  return garde;
}

// Pasted line breaks start a new row of the region; every row after the first starts at `retrait`.
Position ecrire_texte(Grille& grille, Position position, std::string_view texte, int retrait) {
  std::size_t debut = 0;
  while (true) {
    const std::size_t saut = texte.find('\n', debut);
    // With no line break left, the count is huge and substr stops at the end of the text.
    position = grille.ecrire_enroule(position, texte.substr(debut, saut - debut), {}, retrait);
    if (saut == std::string_view::npos) return position;
    // Same rule as ecrire_enroule: an indent as wide as the grid counts as 0, so that broken and
    // wrapped rows start in the same column.
    position = {position.ligne + 1, retrait < grille.largeur() ? retrait : 0};
    grille.assurer_hauteur(position.ligne + 1);
    debut = saut + 1;
  }
}

}  // namespace

void EditeurLigne::commencer() {
  tampon_ = {};
  origine_ = {};
  menu_.reset();
  a_recalculer_ = false;
  historique_.recommencer();
}

void EditeurLigne::remplacer_texte(std::string texte) {
  tampon_.remplacer(std::move(texte));
  modifie();
}

// An edit ends the walk through the history. The flag is raised only when there is a source, which
// is why suivre_la_saisie can call it without a test.
void EditeurLigne::modifie() {
  historique_.recommencer();
  menu_.reset();
  a_recalculer_ = static_cast<bool>(reglages_.propositions);
}

// Leaves the history walk alone: naviguer_historique ends here, and restarting the walk would lose
// its place after each step.
void EditeurLigne::deplace() {
  menu_.reset();
  a_recalculer_ = false;
}

void EditeurLigne::suivre_la_saisie() {
  if (!a_recalculer_) return;
  // Cleared at once, so the periodic redraws that follow do not ask the source again until the
  // next edit.
  a_recalculer_ = false;
  auto propositions = reglages_.propositions(tampon_.avant_curseur(), false);
  menu_.reset();
  if (!propositions.empty()) menu_.emplace(std::move(propositions));
  origine_ = tampon_;
}

// Needs an open menu. Each choice is applied to the typed line, not to the previous choice, so
// proposals do not pile up; with nothing selected the typed line comes back. `debut` counts back
// from the insertion point: -3 passes 3 to remplacer_avant.
void EditeurLigne::montrer_choix() {
  tampon_ = origine_;
  if (const auto choix = menu_->selection()) {
    const Proposition& proposition = menu_->propositions()[*choix];
    tampon_.remplacer_avant(static_cast<std::size_t>(-proposition.debut), proposition.texte);
  }
}

// Tab walks an open menu; otherwise it asks for proposals: a single one goes straight into the line.
void EditeurLigne::completer() {
  // Keys typed just before Tab in the same run may still await their proposals; fetching them now
  // decides whether Tab walks a menu or asks for one.
  suivre_la_saisie();
  if (menu_) {
    menu_->suivant();
    montrer_choix();
    return;
  }
  if (!reglages_.propositions) return;
  auto propositions = reglages_.propositions(tampon_.avant_curseur(), true);
  if (propositions.empty()) return;
  // Must be saved before montrer_choix, which rebuilds the line from it.
  origine_ = tampon_;
  menu_.emplace(std::move(propositions));
  menu_->suivant();
  montrer_choix();
  // The single proposal becomes ordinary text: the menu closes and proposals for the new line are
  // due.
  if (menu_->propositions().size() == 1) modifie();
}

bool EditeurLigne::naviguer_menu(const Evenement& evenement) {
  if (!menu_) return false;
  switch (evenement.touche) {
    case Touche::tab_arriere:
    case Touche::haut:
      menu_->precedent();
      break;
    case Touche::bas:
      menu_->suivant();
      break;
    case Touche::gauche:
    case Touche::droite:
      // Until a proposal is selected, left and right are refused here and move the insertion point
      // instead, which closes the menu.
      if (!menu_->selection()) return false;
      if (evenement.touche == Touche::gauche)
        menu_->colonne_precedente();
      else
        menu_->colonne_suivante();
      break;
    default:
      return false;
  }
  montrer_choix();
  return true;
}

void EditeurLigne::naviguer_historique(bool arriere) {
  // The current text is handed over when going back. Without an entry in that direction the line
  // stays as it is.
  const auto entree = arriere ? historique_.precedente(tampon_.texte()) : historique_.suivante();
  if (entree) tampon_.remplacer(*entree);
  deplace();
}

Issue EditeurLigne::editer(void (TamponLigne::*edition)()) {
  (tampon_.*edition)();
  modifie();
  return Issue::continuer;
}

Issue EditeurLigne::deplacer(void (TamponLigne::*mouvement)()) {
  (tampon_.*mouvement)();
  deplace();
  return Issue::continuer;
}

Issue EditeurLigne::controle(char lettre) {
  switch (lettre) {
    case 'c':
      return Issue::interruption;
    case 'd':
      // Ctrl-D ends the input only on an empty line; otherwise it deletes after the insertion
      // point.
      if (tampon_.texte().empty()) return Issue::fin_entree;
      return editer(&TamponLigne::effacer_apres);
    case 'a':
      return deplacer(&TamponLigne::debut);
    case 'e':
      return deplacer(&TamponLigne::fin);
    case 'k':
      return editer(&TamponLigne::couper_fin);
    case 'u':
      return editer(&TamponLigne::couper_debut);
    case 'w':
      return editer(&TamponLigne::effacer_mot);
    default:
      return Issue::continuer;
  }
}

Issue EditeurLigne::traiter(const Evenement& evenement) {
  // Comes first so that up and down walk an open menu rather than the history.
  if (naviguer_menu(evenement)) return Issue::continuer;
  switch (evenement.touche) {
    case Touche::texte:
    case Touche::collage:
      tampon_.inserer(imprimable(evenement.texte, evenement.touche == Touche::collage));
      modifie();
      return Issue::continuer;
    case Touche::entree:
      // A proposal shown in the line is already part of tampon_, so it is accepted with it.
      menu_.reset();
      return Issue::valider;
    case Touche::controle:
      return controle(evenement.texte.empty() ? '\0' : evenement.texte[0]);
    case Touche::tab:
      completer();
      return Issue::continuer;
    case Touche::retour_arriere:
      return editer(evenement.alt ? &TamponLigne::effacer_mot : &TamponLigne::effacer_avant);
    case Touche::suppr:
      return editer(&TamponLigne::effacer_apres);
    case Touche::gauche:
      return deplacer(&TamponLigne::gauche);
    case Touche::droite:
      return deplacer(&TamponLigne::droite);
    case Touche::debut:
      return deplacer(&TamponLigne::debut);
    case Touche::fin:
      return deplacer(&TamponLigne::fin);
    case Touche::haut:
    case Touche::bas:
      naviguer_historique(evenement.touche == Touche::haut);
      return Issue::continuer;
    case Touche::echap:
      // Only the menu closes; a proposal already shown stays in the line.
      deplace();
      return Issue::continuer;
    default:
      return Issue::continuer;
  }
}

void EditeurLigne::ecrire_fragments(Grille& grille, int ligne, const Fragments& fragments) const {
  int colonne = 0;
  for (const auto& fragment : fragments)
    colonne = grille.ecrire({ligne, colonne}, fragment.texte, feuille_.style(fragment.classe));
}

Vue EditeurLigne::composer(int largeur, bool finale, int hauteur_min) {
  Vue vue{Grille(largeur, 1), {}};
  Position position;
  for (const auto& fragment : reglages_.invite)
    position = vue.grille.ecrire_enroule(position, fragment.texte, feuille_.style(fragment.classe));
  int retrait = 0;
  for (const auto& fragment : reglages_.suite) retrait += largeur_texte(fragment.texte);
  // The cursor belongs where the text before the insertion point ends, so the text is written in
  // two parts and the second goes on from there.
  vue.curseur = ecrire_texte(vue.grille, position, tampon_.avant_curseur(), retrait);
  ecrire_texte(vue.grille, vue.curseur, std::string_view(tampon_.texte()).substr(tampon_.curseur()), retrait);
  // The continuation prompt goes into the indent left free on the later rows. When it is as wide
  // as the grid, the rows start at column 0 and it is left out, as it would cover the text.
  if (retrait < largeur)
    for (int ligne = 1; ligne < vue.grille.hauteur(); ++ligne)
      ecrire_fragments(vue.grille, ligne, reglages_.suite);
  if (finale) return vue;
  int ligne = vue.grille.hauteur();
  if (menu_) ligne += menu_->dessiner(vue.grille, ligne, feuille_);
  if (reglages_.barre.empty()) return vue;
  // With `hauteur_min` 10 and 4 rows used, the toolbar goes on row 9, the last of the ten; with 12
  // rows used it goes right below them, on row 12.
  ligne = std::max(ligne, hauteur_min - 1);
  vue.grille.assurer_hauteur(ligne + 1);
  ecrire_fragments(vue.grille, ligne, reglages_.barre);
  return vue;
}

}  // namespace velquin::cli::terminal
