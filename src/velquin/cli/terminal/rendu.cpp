#include "velquin/cli/terminal/rendu.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace velquin::cli::terminal {

namespace {

constexpr std::string_view CACHER_CURSEUR = "\x1b[?25l";
constexpr std::string_view MONTRER_CURSEUR = "\x1b[?25h";
constexpr std::string_view EFFACER_EN_DESSOUS = "\x1b[J";
constexpr std::string_view EFFACER_FIN_LIGNE = "\x1b[K";
constexpr std::string_view REMISE_A_ZERO = "\x1b[0m";
// One row down or up, the column kept: a byte shorter than the cursor moves. They would scroll at
// the screen's edge, which a move between two rows of the region never crosses.
constexpr std::string_view INDEX =
    "\x1b"
    "D";
constexpr std::string_view INDEX_INVERSE =
    "\x1b"
    "M";

// A drawing this short reaches the terminal in one read and shows whole: hiding the cursor while it
// crosses the region would cost more than it spares.
constexpr std::size_t DESSIN_D_UN_TENANT = 1024;
// Unchanged glyphs between two changes are written again only over a gap shorter than this: past it
// a cursor move always costs less.
constexpr int SAUT_RENTABLE = 6;
// Backspaces, one byte a column, beat a move left up to this many columns.
constexpr int RECULS_MAX = 3;
// A row's cells are shifted by the terminal (characters deleted or inserted) by at most this many
// columns, and only when that puts back at least DECALAGE_RENTABLE more cells than it displaces: the
// shift costs a move and a sequence.
constexpr int DECALAGE_MAX = 48;
constexpr int DECALAGE_RENTABLE = 16;
// A shift is counted at all only when it puts back this many cells where the change starts.
constexpr int AMORCE = 4;

const Cellule& cellule_ou_blanc(const Grille& grille, int ligne, int colonne) {
  static const Cellule blanc;
  return ligne < grille.hauteur() ? grille.cellule(ligne, colonne) : blanc;
}

// The columns a glyph of `grille` takes from `position`, its first.
int largeur_glyphe(const Grille& grille, Position position) {
  const bool large = position.colonne + 1 < grille.largeur() &&
                     cellule_ou_blanc(grille, position.ligne, position.colonne + 1).texte.empty();
  return large ? 2 : 1;
}

// ESC [ n f, the count left out when it is 1, its default.
std::string csi(int n, char finale) {
  std::string sequence = "\x1b[";
  if (n != 1) sequence += std::to_string(n);
  sequence += finale;
  return sequence;
}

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

bool marquee(const std::vector<bool>& marques, int colonne) {
  return marques[static_cast<std::size_t>(colonne)];
}

// A shift of a row's cells: `n` deleted at `colonne` (those after them moving left), or inserted
// when negative.
struct Decalage {
  int colonne = 0;
  int n = 0;
};

// The cells of row `ligne` from `debut` on that the screen would show right once shifted by `n`,
// plain blanks left out: an erasure clears them for a few bytes anyway. The count stops, short,
// once it can no longer pass `a_battre`.
int justes_apres(const Grille& ecran, const Grille& grille, int ligne, int debut, int n, int a_battre) {
  static const Cellule blanc;
  int justes = 0;
  int possibles = grille.largeur() - debut;
  for (int colonne = debut; colonne < grille.largeur() && possibles > a_battre; ++colonne) {
    const Cellule& voulue = cellule_ou_blanc(grille, ligne, colonne);
    const int source = colonne + n;
    const bool entrante = (n < 0 && colonne < debut - n) || source >= grille.largeur();
    if (voulue.texte != " " || voulue.style.fond) {
      if ((entrante ? blanc : cellule_ou_blanc(ecran, ligne, source)) == voulue) {
        ++justes;
        continue;
      }
    }
    --possibles;
  }
  return justes;
}

// The shift of the screen's row that leaves the most of its cells right (a menu scrolled sideways,
// a character typed or erased inside a line): n cells deleted at `colonne`, or inserted when n is
// negative. Only whole glyphs move, and none is cut at the right edge.
std::optional<Decalage> trouver_decalage(const Grille& ecran, const Grille& grille, int ligne) {
  const int largeur = grille.largeur();
  const auto egales = [&](int a, int b) {
    return cellule_ou_blanc(ecran, ligne, a) == cellule_ou_blanc(grille, ligne, b);
  };
  int debut = 0;
  while (debut < largeur && egales(debut, debut)) ++debut;
  int fin = largeur;
  while (fin > debut && egales(fin - 1, fin - 1)) --fin;
  if (fin - debut < DECALAGE_RENTABLE) return std::nullopt;
  while (debut > 0 && ecran.cellule(ligne, debut).texte.empty()) --debut;
  const int en_place = justes_apres(ecran, grille, ligne, debut, 0, -1);
  std::optional<Decalage> meilleur;
  int plus_juste = en_place + DECALAGE_RENTABLE - 1;
  const auto essayer = [&](int n) {
    const int justes = justes_apres(ecran, grille, ligne, debut, n, plus_juste);
    if (justes > plus_juste) {
      plus_juste = justes;
      meilleur = Decalage{debut, n};
    }
  };
  const auto amorce = [&](int a, int b) {
    for (int k = 0; k < AMORCE && std::max(a, b) + k < largeur; ++k)
      if (!egales(a + k, b + k)) return false;
    return true;
  };
  for (int n = 1; n <= std::min(DECALAGE_MAX, fin - debut - 1); ++n) {
    if (!ecran.cellule(ligne, debut + n).texte.empty() && amorce(debut + n, debut)) essayer(n);
    if (!ecran.cellule(ligne, largeur - n).texte.empty() && amorce(debut, debut + n)) essayer(-n);
  }
  return meilleur;
}

// Writes whichever of two ways of making the same change is shorter; the state follows it.
template <typename Etat, typename Premiere, typename Seconde>
void le_plus_court(std::string& sortie, Etat& etat, Premiere premiere, Seconde seconde) {
  std::string a, b;
  Etat etat_a = etat, etat_b = etat;
  premiere(a, etat_a);
  seconde(b, etat_b);
  const bool seconde_gagne = b.size() < a.size();
  sortie += seconde_gagne ? b : a;
  etat = seconde_gagne ? etat_b : etat_a;
}

}  // namespace

void Rendu::changer_stylo(std::string& sortie, Etat& etat, const Style& style) const {
  if (etat.stylo == style) return;
  sortie += etat.stylo ? sequence_transition(*etat.stylo, style, mode_) : sequence_style(style, mode_);
  etat.stylo = style;
}

// Erasing fills with the pen's background, which must then be the terminal's own.
void Rendu::stylo_sans_fond(std::string& sortie, Etat& etat) const {
  if (mode_ == ModeCouleur::aucune || (etat.stylo && !etat.stylo->fond)) return;
  Style sans_fond = etat.stylo.value_or(Style{});
  sans_fond.fond.reset();
  changer_stylo(sortie, etat, sans_fond);
}

// A blank on the terminal's own background looks the same whatever its other colours: erasing gives it.
bool Rendu::effacable(const Cellule& cellule) const {
  return cellule.texte == " " && (!cellule.style.fond || mode_ == ModeCouleur::aucune);
}

void Rendu::poser(std::string& sortie, Etat& etat, const Grille& grille, Position position) const {
  const Cellule& cellule = cellule_ou_blanc(grille, position.ligne, position.colonne);
  changer_stylo(sortie, etat, cellule.style);
  sortie += cellule.texte;
  // Past the right edge the terminal holds the cursor on the last column, waiting to wrap.
  const int suite = position.colonne + largeur_glyphe(grille, position);
  etat.curseur = {position.ligne, suite < grille.largeur() ? suite : -1};
}

std::string Rendu::horizontal(const Etat& etat, int cible) const {
  const int depuis = etat.curseur.colonne;
  if (depuis == cible) return {};
  std::string meilleur = csi(cible + 1, 'G');
  const auto garder = [&meilleur](std::string essai) {
    if (essai.size() < meilleur.size()) meilleur = std::move(essai);
  };
  garder("\r" + (cible > 0 ? csi(cible, 'C') : std::string()));
  if (depuis >= 0 && cible > depuis) garder(csi(cible - depuis, 'C'));
  if (depuis >= 0 && cible < depuis)
    garder(depuis - cible <= RECULS_MAX ? std::string(static_cast<std::size_t>(depuis - cible), '\b')
                                        : csi(depuis - cible, 'D'));
  return meilleur;
}

// The cells between the cursor and `cible` must show what `grille` holds there: a short gap on the
// same row may be crossed by writing its glyphs again.
void Rendu::aller_a(std::string& sortie, Etat& etat, Position cible, const Grille& grille) const {
  const int saut = cible.ligne - etat.curseur.ligne;
  std::string meilleur;
  if (saut == 1 || saut == -1)
    meilleur = saut > 0 ? INDEX : INDEX_INVERSE;
  else if (saut != 0)
    meilleur = csi(std::abs(saut), saut < 0 ? 'A' : 'B');
  meilleur += horizontal(Etat{{cible.ligne, etat.curseur.colonne}, {}}, cible.colonne);
  if (saut > 0) {
    std::string essai;
    for (int ligne = 0; ligne < saut; ++ligne) essai += "\r\n";
    essai += horizontal(Etat{{cible.ligne, 0}, {}}, cible.colonne);
    if (essai.size() < meilleur.size()) meilleur = std::move(essai);
  }
  const int depuis = etat.curseur.colonne;
  if (saut == 0 && depuis >= 0 && cible.colonne > depuis && cible.colonne - depuis < SAUT_RENTABLE &&
      !cellule_ou_blanc(grille, cible.ligne, depuis).texte.empty()) {
    std::string essai;
    Etat apres = etat;
    while (apres.curseur.colonne >= 0 && apres.curseur.colonne < cible.colonne)
      poser(essai, apres, grille, apres.curseur);
    if (apres.curseur == cible && essai.size() < meilleur.size()) {
      sortie += essai;
      etat = apres;
      return;
    }
  }
  sortie += meilleur;
  etat.curseur = cible;
}

// Rows below the region exist only once a line feed has made them (and scrolled the screen if
// needed): a cursor move down stops at the bottom edge.
void Rendu::reserver(std::string& sortie, int hauteur) {
  if (precedente_->hauteur() >= hauteur) return;
  aller_a(sortie, etat_, {precedente_->hauteur() - 1, etat_.curseur.colonne}, *precedente_);
  for (int ligne = precedente_->hauteur(); ligne < hauteur; ++ligne) sortie += "\r\n";
  etat_.curseur = {hauteur - 1, 0};
  precedente_->assurer_hauteur(hauteur);
}

std::vector<Rendu::Morceau> Rendu::morceaux(const Grille& grille, const std::vector<bool>& marques, int ligne,
                                            int bord) const {
  std::vector<Morceau> resultat;
  for (int colonne = 0; colonne < bord;) {
    if (!marquee(marques, colonne)) {
      ++colonne;
      continue;
    }
    int fin = colonne;
    for (int blanc = colonne; blanc < grille.largeur() && effacable(grille.cellule(ligne, blanc)); ++blanc)
      if (marquee(marques, blanc)) fin = blanc + 1;
    const bool blancs = fin - colonne >= 2;
    resultat.push_back({colonne, blancs ? fin : colonne + largeur_glyphe(grille, {ligne, colonne}), blancs});
    colonne = resultat.back().fin;
  }
  return resultat;
}

// A run of blanks is written, or erased when that is shorter.
void Rendu::ecrire_morceau(std::string& sortie, Etat& etat, const Grille& grille, int ligne,
                           const Morceau& morceau) const {
  aller_a(sortie, etat, {ligne, morceau.debut}, grille);
  if (!morceau.blancs) {
    poser(sortie, etat, grille, {ligne, morceau.debut});
    return;
  }
  le_plus_court(
      sortie, etat,
      [&](std::string& s, Etat& e) {
        for (int colonne = morceau.debut; colonne < morceau.fin; ++colonne)
          poser(s, e, grille, {ligne, colonne});
      },
      [&](std::string& s, Etat& e) {
        stylo_sans_fond(s, e);
        s += csi(morceau.fin - morceau.debut, 'X');
        s += csi(morceau.fin - morceau.debut, 'C');
        e.curseur = {ligne, morceau.fin};
      });
}

// Left to right, or from the right when the cursor is nearer that end (the row under one just written
// left to right): pieces near enough to be joined by writing the glyphs between them stay together.
void Rendu::ecrire_ligne(std::string& sortie, Etat& etat, const Grille& grille, int ligne,
                         const std::vector<Morceau>& pieces, bool depuis_la_droite) const {
  if (!depuis_la_droite) {
    for (const Morceau& morceau : pieces) ecrire_morceau(sortie, etat, grille, ligne, morceau);
    return;
  }
  for (std::size_t fin = pieces.size(); fin > 0;) {
    std::size_t debut = fin - 1;
    while (debut > 0 && pieces[debut].debut - pieces[debut - 1].fin < SAUT_RENTABLE) --debut;
    for (std::size_t i = debut; i < fin; ++i) ecrire_morceau(sortie, etat, grille, ligne, pieces[i]);
    fin = debut;
  }
}

bool Rendu::effacer_fin(std::string& sortie, Etat& etat, const Grille& grille,
                        const std::vector<bool>& marques, int ligne, int debut, bool tout_dessous) const {
  const auto premiere = std::find(marques.begin() + debut, marques.end(), true);
  if (premiere == marques.end()) return false;
  const int changee = static_cast<int>(premiere - marques.begin());
  le_plus_court(
      sortie, etat,
      [&](std::string& s, Etat& e) {
        for (int colonne = changee; colonne < grille.largeur(); ++colonne) {
          if (!marquee(marques, colonne)) continue;
          aller_a(s, e, {ligne, colonne}, grille);
          poser(s, e, grille, {ligne, colonne});
        }
      },
      [&](std::string& s, Etat& e) {
        const bool sur_place =
            e.curseur.ligne == ligne && e.curseur.colonne >= debut && e.curseur.colonne <= changee;
        if (!sur_place) aller_a(s, e, {ligne, changee}, grille);
        stylo_sans_fond(s, e);
        s += tout_dessous ? EFFACER_EN_DESSOUS : EFFACER_FIN_LIGNE;
      });
  return tout_dessous && sortie.ends_with(EFFACER_EN_DESSOUS);
}

// Before anything else, while the screen's rows are still as the previous drawing left them.
void Rendu::decaler(std::string& sortie, const Grille& grille) {
  for (int ligne = 0; ligne < std::min(precedente_->hauteur(), grille.hauteur()); ++ligne) {
    const auto decalage = trouver_decalage(*precedente_, grille, ligne);
    if (!decalage) continue;
    aller_a(sortie, etat_, {ligne, decalage->colonne}, *precedente_);
    stylo_sans_fond(sortie, etat_);  // the cells coming in at the right take the pen's background
    sortie += decalage->n > 0 ? csi(decalage->n, 'P') : csi(-decalage->n, '@');
    precedente_->decaler(ligne, decalage->colonne, decalage->n);
  }
}

std::vector<Rendu::Changements> Rendu::changements(const Grille& grille) const {
  std::vector<Changements> lignes;
  for (int ligne = 0; ligne < precedente_->hauteur(); ++ligne) {
    Changements changements{a_ecrire(*precedente_, grille, ligne), grille.largeur()};
    while (changements.bord > 0 && effacable(cellule_ou_blanc(grille, ligne, changements.bord - 1)))
      --changements.bord;
    lignes.push_back(std::move(changements));
  }
  return lignes;
}

// Row by row, starting with the first row whose first change is in the pen's style, so that the pen
// left by the previous drawing serves once more (the chosen proposal of a menu, drawn again in the
// same style at its next place).
void Rendu::ecrire_glyphes(std::string& sortie, const Grille& grille,
                           const std::vector<Changements>& lignes) {
  const int hauteur = static_cast<int>(lignes.size());
  int premiere = 0;
  for (int ligne = 0; ligne < hauteur; ++ligne) {
    const auto& [marques, bord] = lignes[static_cast<std::size_t>(ligne)];
    const auto changee = std::find(marques.begin(), marques.begin() + bord, true);
    if (changee == marques.begin() + bord) continue;
    if (etat_.stylo == cellule_ou_blanc(grille, ligne, static_cast<int>(changee - marques.begin())).style) {
      premiere = ligne;
      break;
    }
  }
  // Each row is written left to right or from the right; where it ends depends only on that choice,
  // so the shortest way through the rows keeps, after each one, the best drawing for either. Each
  // step keeps only its own row's bytes and the way the row before ended: the chosen path is joined
  // once at the end.
  struct Pas {
    std::string octets;
    Etat etat;
    std::size_t total = 0;
    int venue = -1;
  };
  using Rang = std::array<std::optional<Pas>, 2>;
  std::vector<Rang> pas{Rang{Pas{{}, etat_, 0, -1}, std::nullopt}};
  for (int rang = 0; rang < hauteur; ++rang) {
    const int ligne = (premiere + rang) % hauteur;
    const auto& [marques, bord] = lignes[static_cast<std::size_t>(ligne)];
    const std::vector<Morceau> pieces = morceaux(grille, marques, ligne, bord);
    if (pieces.empty()) continue;
    Rang suivants;
    for (int venue = 0; venue < 2; ++venue) {
      const auto& avant = pas.back()[static_cast<std::size_t>(venue)];
      if (!avant) continue;
      for (const bool depuis_la_droite : {false, true}) {
        Pas essai{{}, avant->etat, 0, venue};
        ecrire_ligne(essai.octets, essai.etat, grille, ligne, pieces, depuis_la_droite);
        essai.total = avant->total + essai.octets.size();
        auto& meilleur = suivants[depuis_la_droite ? 1 : 0];
        if (!meilleur || essai.total < meilleur->total) meilleur = std::move(essai);
      }
    }
    pas.push_back(std::move(suivants));
  }
  const Rang& dernier = pas.back();
  int fin = !dernier[1] || (dernier[0] && dernier[0]->total <= dernier[1]->total) ? 0 : 1;
  etat_ = dernier[static_cast<std::size_t>(fin)]->etat;
  std::vector<const std::string*> chemin;
  for (auto rang = pas.size() - 1; rang > 0; --rang) {
    const Pas& choisi = *pas[rang][static_cast<std::size_t>(fin)];
    chemin.push_back(&choisi.octets);
    fin = choisi.venue;
  }
  for (auto octets = chemin.rbegin(); octets != chemin.rend(); ++octets) sortie += **octets;
}

// From row `depart` down, then from the row above it up to the first. From row `vides` down the
// grid is blank: one erasure clears all the rows still to change there.
void Rendu::effacer_fins(std::string& sortie, Etat& etat, const Grille& grille,
                         const std::vector<Changements>& lignes, int vides, int depart) const {
  const auto effacer = [&](int ligne) {
    const auto& [marques, bord] = lignes[static_cast<std::size_t>(ligne)];
    return effacer_fin(sortie, etat, grille, marques, ligne, bord, ligne + 1 >= vides);
  };
  for (int ligne = depart; ligne < static_cast<int>(lignes.size()); ++ligne)
    if (effacer(ligne)) break;
  for (int ligne = depart - 1; ligne >= 0; --ligne) effacer(ligne);
}

// After the glyphs, so that the pen goes to the terminal's background once for all of them; then
// the cursor goes to its place. The erasures start from the first row, the cursor's or the last
// ones, whichever makes the shortest path: an input line over its menu is left near the last.
void Rendu::finir(std::string& sortie, const Grille& grille, const std::vector<Changements>& lignes,
                  Position curseur) {
  const int hauteur = static_cast<int>(lignes.size());
  int vides = hauteur;
  while (vides > 0 && grille_vide(grille, vides - 1)) --vides;
  std::string meilleur;
  Etat etat_meilleur;
  for (const int depart : {0, std::clamp(etat_.curseur.ligne, 0, hauteur), std::max(vides - 1, 0)}) {
    std::string essai;
    Etat etat = etat_;
    effacer_fins(essai, etat, grille, lignes, vides, depart);
    aller_a(essai, etat, curseur, grille);
    if (depart == 0 || essai.size() < meilleur.size()) {
      meilleur = std::move(essai);
      etat_meilleur = etat;
    }
  }
  sortie += meilleur;
  etat_ = etat_meilleur;
}

std::string Rendu::dessiner(const Grille& entiere, Position curseur) {
  std::optional<Grille> coupee;
  if (hauteur_max_ > 0 && entiere.hauteur() > hauteur_max_) {
    const int premiere = std::clamp(curseur.ligne - hauteur_max_ + 1, 0, entiere.hauteur() - hauteur_max_);
    coupee = entiere.lignes(premiere, hauteur_max_);
    curseur.ligne -= premiere;
  }
  const Grille& grille = coupee ? *coupee : entiere;
  std::string sortie;
  if (!precedente_) {
    // What the rows of the region held before (a line cut short, an old menu) is not in any drawing.
    sortie += "\r";
    sortie += EFFACER_EN_DESSOUS;
    etat_ = {};
  } else if (precedente_->largeur() != grille.largeur()) {
    sortie += invalider();
  }
  if (!precedente_ || precedente_->largeur() != grille.largeur()) precedente_.emplace(grille.largeur(), 1);
  reserver(sortie, grille.hauteur());
  const std::size_t debut = sortie.size();
  decaler(sortie, grille);
  const std::vector<Changements> lignes = changements(grille);
  ecrire_glyphes(sortie, grille, lignes);
  finir(sortie, grille, lignes, curseur);
  if (sortie.size() - debut > DESSIN_D_UN_TENANT)
    sortie = std::string(CACHER_CURSEUR) + sortie + std::string(MONTRER_CURSEUR);
  const int reservees = precedente_->hauteur();
  precedente_ = grille;
  precedente_->assurer_hauteur(reservees);
  hauteur_contenu_ = grille.hauteur();
  return sortie;
}

bool Rendu::grille_vide(const Grille& grille, int ligne) const {
  for (int colonne = 0; colonne < grille.largeur(); ++colonne)
    if (!effacable(cellule_ou_blanc(grille, ligne, colonne))) return false;
  return true;
}

std::string Rendu::quitter() {
  std::string sortie;
  if (precedente_) {
    aller_a(sortie, etat_, {hauteur_contenu_ - 1, 0}, *precedente_);
    if (etat_.stylo && *etat_.stylo != Style{} && mode_ != ModeCouleur::aucune) sortie += REMISE_A_ZERO;
    sortie += "\r\n";
  }
  precedente_.reset();
  etat_ = {};
  hauteur_contenu_ = 0;
  return sortie;
}

std::string Rendu::invalider() {
  std::string sortie;
  if (precedente_) {
    // The terminal may have moved the cursor along its row while reflowing.
    etat_.curseur.colonne = -1;
    aller_a(sortie, etat_, {0, 0}, *precedente_);
    precedente_.emplace(precedente_->largeur(), 1);
  } else {
    sortie += "\r";
  }
  stylo_sans_fond(sortie, etat_);
  sortie += EFFACER_EN_DESSOUS;
  etat_.curseur = {};
  return sortie;
}

}  // namespace velquin::cli::terminal
