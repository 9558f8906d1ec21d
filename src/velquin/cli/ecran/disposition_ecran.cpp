/*
 * Lays out the full-screen image as a grid of styled cells and reports where its areas landed.
 * composer_ecran settles the heights first: the banner, then the rows needed below the journal,
 * and the journal gets what is left. It then draws downwards with one running row counter. The
 * input comes from composer_saisie as two grids, the rows being typed and the menu, so that the
 * menu can be laid over rows already drawn. On a terminal too short for this, the grid grows past
 * the requested height and its top rows are cut off at the end.
 */
#include "velquin/cli/ecran/disposition_ecran.hpp"

#include <algorithm>

#include "velquin/cli/ecran/ansi_grille.hpp"
#include "velquin/cli/palette/invite.hpp"
#include "velquin/cli/palette/style.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::ecran {

namespace {

using terminal::Fragments;
using terminal::Grille;

// Columns withheld from the journal's text; dessiner_defilement draws in the grid's last one.
constexpr int MARGE_DEFILEMENT = 1;
constexpr int LONGUEUR_CHEMIN_MIN = 8;
constexpr int COLONNES_AUTOUR_DU_CHEMIN = 40;

constexpr palette::ToucheAide TOUCHES_ECRAN[] = {
    {"@", " fichier  ·  "}, {"/", "  ·  "},          {"Tab", "  ·  "},           {"↑↓", " saisie  ·  "},
    {"PgUp", " lire  ·  "}, {"Échap", " stop  ·  "}, {"clic ▸", " détail  ·  "}, {"clic", " copier code"},
};

void ecrire_fragments(Grille& grille, int ligne, const Fragments& fragments,
                      const terminal::FeuilleStyle& feuille) {
  int colonne = 0;
  for (const auto& fragment : fragments)
    colonne = grille.ecrire({ligne, colonne}, fragment.texte, feuille.style(fragment.classe));
}

// The blank margin while everything fits, else a track and a thumb where the view is.
void dessiner_defilement(Grille& grille, const Zones& zones, std::size_t lignes, std::size_t debut,
                         const terminal::FeuilleStyle& feuille) {
  const int h = zones.hauteur_journal;
  if (lignes <= static_cast<std::size_t>(h)) return;
  const int colonne = grille.largeur() - 1;
  // The thumb takes the share of the track that the view takes of the journal: h = 20 and 100
  // lines give 20 * 20 / 100 = 4 rows. The floor of one row keeps it visible in a very long
  // journal.
  const int pouce =
      std::max(1, static_cast<int>(static_cast<std::size_t>(h) * static_cast<std::size_t>(h) / lignes));
  // The early return leaves course at 1 or more, so the division below is never by zero. With h =
  // 20, 100 lines and debut = 80, haut is 80 * 16 / 80 = 16, which puts the four-row thumb on rows
  // 16 to 19, the bottom.
  const std::size_t course = lignes - static_cast<std::size_t>(h);
  const int haut = static_cast<int>(debut * static_cast<std::size_t>(h - pouce) / course);
  for (int rang = 0; rang < h; ++rang) {
    const bool dans = rang >= haut && rang < haut + pouce;
    grille.remplir(zones.journal + rang, colonne, colonne + 1,
                   feuille.style(dans ? "scrollbar.button" : "scrollbar.background"));
  }
}

void dessiner_journal(Grille& grille, const Zones& zones, Journal& journal,
                      const terminal::FeuilleStyle& feuille) {
  const int largeur = std::max(1, grille.largeur() - MARGE_DEFILEMENT);
  const std::size_t n = journal.fragments(largeur);
  const int h = zones.hauteur_journal;
  const std::size_t debut = journal.debut_pour(n, h);
  // A journal shorter than its area sits at the bottom while it follows the end: 5 lines in 20
  // rows give pad = 15, and the rows above stay blank.
  const int pad = journal.suit() && n < static_cast<std::size_t>(h) ? h - static_cast<int>(n) : 0;
  // The rows that souris_journal passes back to the journal still include this padding, so it is
  // noted at each drawing.
  journal.noter_vue(h, pad);
  const terminal::Style surligne = feuille.style("selection");
  for (int rang = pad; rang < h; ++rang) {
    const std::size_t indice = debut + static_cast<std::size_t>(rang - pad);
    if (indice >= journal.nombre_affichees()) break;
    ecrire_ansi(grille, zones.journal + rang, journal.affichee(indice), largeur, {},
                journal.bornes_ligne(indice), surligne);
  }
  dessiner_defilement(grille, zones, n, debut, feuille);
}

// The input's rows (at most HAUTEUR_SAISIE_MAX, those around the insertion point) and the menu's.
struct Saisie {
  Grille texte;
  Grille menu;
  terminal::Position curseur;
};

// Composes the input twice, without and with the menu; the difference in height is the number of
// menu rows, which follow the input's own.
Saisie composer_saisie(int colonnes, terminal::EditeurLigne& editeur) {
  terminal::Vue seule = editeur.composer(colonnes, true);
  const terminal::Vue avec_menu = editeur.composer(colonnes, false);
  const int lignes = seule.grille.hauteur();
  // Keeps the cursor's row in view: with 10 rows and the cursor on row 8, premiere is 8 - 6 + 1 =
  // 3, so rows 3 to 8 are kept and the cursor is returned as row 5.
  const int premiere =
      std::clamp(seule.curseur.ligne - HAUTEUR_SAISIE_MAX + 1, 0, std::max(0, lignes - HAUTEUR_SAISIE_MAX));
  const int gardees = std::min(lignes, HAUTEUR_SAISIE_MAX);
  const int menu = avec_menu.grille.hauteur() - lignes;
  return {seule.grille.lignes(premiere, gardees),
          menu > 0 ? avec_menu.grille.lignes(lignes, menu) : Grille(colonnes, 0),
          {seule.curseur.ligne - premiere, seule.curseur.colonne}};
}

void copier_lignes(Grille& grille, int premiere, const Grille& source) {
  for (int ligne = 0; ligne < source.hauteur(); ++ligne) {
    // The menu is placed upwards from the rule and may start above the grid; such rows are
    // skipped.
    if (premiere + ligne < 0 || premiere + ligne >= grille.hauteur()) continue;
    for (int colonne = 0; colonne < source.largeur(); ++colonne) {
      const terminal::Cellule& cellule = source.cellule(ligne, colonne);
      // An empty cell leaves what is already drawn beneath it.
      if (cellule.texte.empty()) continue;
      grille.ecrire({premiere + ligne, colonne}, cellule.texte, cellule.style);
    }
  }
}

}  // namespace

terminal::FeuilleStyle feuille_ecran() {
  terminal::FeuilleStyle feuille = palette::feuille_palette();
  feuille.definir("rule", {terminal::lire_couleur("#5c5a54"), std::nullopt, false, false, false});
  feuille.definir("selection", {terminal::lire_couleur("#1a1008"), terminal::lire_couleur("#ff6b1a"), false,
                                false, false});
  return feuille;
}

Fragments invite_ecran(std::string_view workspace, int colonnes) {
  // The maximum is taken before the cast, so a narrow terminal cannot turn a negative width into a
  // huge one. At 80 columns the limit is 40, and a longer path becomes the ellipsis and its last
  // 39 characters.
  const auto maximum =
      static_cast<std::size_t>(std::max(LONGUEUR_CHEMIN_MIN, colonnes - COLONNES_AUTOUR_DU_CHEMIN));
  std::string chemin(workspace);
  if (support::nb_caracteres(chemin) > maximum) chemin = "…" + support::derniers(chemin, maximum - 1);
  Fragments fragments = {{"", "  "}};
  for (auto& fragment : palette::fragments_invite(chemin)) fragments.push_back(std::move(fragment));
  return fragments;
}

Fragments fragments_retour(std::size_t premiere, std::size_t derniere, std::size_t total) {
  return {{"bar-key", "  ↓ "},
          {"", std::to_string(premiere) + "–" + std::to_string(derniere) + " / " + std::to_string(total)},
          {"bar-dim", "   ·   "},
          {"bar-key", "PgDn"},
          {"bar-dim", " ou molette pour revenir en bas"}};
}

Fragments fragments_aide() { return palette::barre_aide(TOUCHES_ECRAN, ""); }

Image composer_ecran(int colonnes, int lignes, const ElementsEcran& elements, Journal& journal,
                     terminal::EditeurLigne& editeur, const terminal::FeuilleStyle& feuille) {
  Image image{Grille(std::max(1, colonnes), std::max(1, lignes)), {}, {}};
  Grille& grille = image.grille;
  Zones& zones = image.zones;
  const int bandeau = static_cast<int>(elements.bandeau.size());
  for (int rang = 0; rang < bandeau && rang < grille.hauteur(); ++rang)
    ecrire_ansi(grille, rang, elements.bandeau[static_cast<std::size_t>(rang)], grille.largeur());
  Saisie saisie = composer_saisie(grille.largeur(), editeur);
  // Read once, so that the row counted in dessous and the row drawn further down always agree.
  const bool retour = journal.decale();
  const int dessous = (retour ? 1 : 0) + (elements.statut ? 1 : 0) + 1 + saisie.texte.hauteur() + 1;
  zones.journal = bandeau;
  // With 24 rows, a banner of 6, a status and one input row, dessous is 4 and the journal gets 14.
  // With 8 rows the floor gives it 1, and the grid grows to 6 + 1 + 4 = 11 rows.
  zones.hauteur_journal = std::max(1, grille.hauteur() - bandeau - dessous);
  grille.assurer_hauteur(zones.journal + zones.hauteur_journal + dessous);
  dessiner_journal(grille, zones, journal, feuille);
  int ligne = zones.journal + zones.hauteur_journal;
  if (retour) {
    const std::size_t n = journal.nombre_affichees();
    // A view starting at index 11 with 29 rows over 95 lines shows 12–40 / 95: the first number is
    // shifted to count from 1, while fin is already the last line's number.
    const std::size_t fin = std::min(n, journal.debut() + static_cast<std::size_t>(zones.hauteur_journal));
    zones.retour = ligne;
    ecrire_fragments(grille, ligne++, fragments_retour(journal.debut() + 1, fin, n), feuille);
  }
  // The row was counted as soon as statut holds a value, so an empty text still uses it up.
  if (elements.statut)
    ecrire_ansi(grille, ligne++, elements.statut->empty() ? " " : *elements.statut, grille.largeur());
  std::string regle;
  for (int i = 0; i < grille.largeur(); ++i) regle += "─";
  grille.ecrire({ligne++, 0}, regle, feuille.style("rule"));
  zones.saisie = ligne;
  copier_lignes(grille, ligne, saisie.texte);
  image.curseur = {ligne + saisie.curseur.ligne, saisie.curseur.colonne};
  // The rule is on row ligne - 1, so the menu's last row lands just above it. Drawn after the
  // journal and the status, it covers them.
  copier_lignes(grille, ligne - 1 - saisie.menu.hauteur(), saisie.menu);
  ligne += saisie.texte.hauteur();
  ecrire_fragments(grille, ligne, fragments_aide(), feuille);
  if (grille.hauteur() > lignes && lignes > 0) {
    // Computed before image.grille is replaced, because grille refers to that same object. The cut
    // takes rows from the top, which keeps the input and help bar; the cursor and zones move up by
    // as much, and a retour of -1 stays as it is.
    const int coupe = grille.hauteur() - lignes;
    image.grille = grille.lignes(coupe, lignes);
    image.curseur.ligne -= coupe;
    zones.journal -= coupe;
    zones.saisie -= coupe;
    if (zones.retour >= 0) zones.retour -= coupe;
  }
  return image;
}

}  // namespace velquin::cli::ecran
