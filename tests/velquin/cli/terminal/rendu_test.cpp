#include "velquin/cli/terminal/rendu.hpp"

#include <gtest/gtest.h>

#include <random>

#include "velquin/cli/terminal/ecran_virtuel.hpp"

namespace velquin::cli::terminal {
namespace {

using tests::EcranVirtuel;

const Style ORANGE{Couleur{0xff, 0x6b, 0x1a}, Couleur{0x0a, 0x0a, 0x0a}, true, false};

// Grids drawn one after the other on an emulated terminal, the region starting under `avant`.
struct Banc {
  EcranVirtuel ecran{10, 20};
  Rendu rendu{ModeCouleur::vraie};
  std::size_t octets = 0;

  explicit Banc(std::string_view avant = "") { ecran.ecrire(avant); }

  void dessiner(const Grille& grille, Position curseur) {
    const std::string sortie = rendu.dessiner(grille, curseur);
    octets = sortie.size();
    ecran.ecrire(sortie);
  }
};

Grille grille_de(std::initializer_list<std::string_view> lignes, int largeur = 20) {
  Grille grille(largeur);
  int ligne = 0;
  for (const auto texte : lignes) {
    grille.assurer_hauteur(ligne + 1);
    grille.ecrire({ligne++, 0}, texte, {});
  }
  return grille;
}

// What each glyph becomes on screen: wide characters take two cells, combining marks join their
// letter, and control characters or escape sequences show as text instead of acting.
TEST(RenduRegion, GlyphesEtControlesTelsQuAffiches) {
  struct Cas {
    std::string nom, texte, ecran;
    int largeur;
  };
  const std::vector<Cas> cas = {
      {"ASCII", "abc", "abc", 3},
      {"larges", "日本x", "日本x", 5},
      {"combinant", "e\xcc\x81t\xc3\xa9", "e\xcc\x81t\xc3\xa9", 3},
      {"échappement neutralisé", "a\x1b[2Jb\x07", "a^[[2Jb^G", 9},
      {"C1 et DEL", "x\xc2\x9by\x7f", "x\xef\xbf\xbdy^?", 5},
  };
  for (const auto& c : cas) {
    Banc banc;
    Grille grille(20, 1);
    const int fin = grille.ecrire({0, 0}, c.texte, {});
    EXPECT_EQ(fin, c.largeur) << c.nom;
    EXPECT_EQ(largeur_texte(c.texte), c.largeur) << c.nom;
    banc.dessiner(grille, {0, fin});
    EXPECT_EQ(banc.ecran.ligne(0), c.ecran) << c.nom;
    EXPECT_EQ(banc.ecran.curseur(), std::make_pair(0, c.largeur)) << c.nom;
  }
}

// The tests read the screen through a pseudo-terminal, whose reads may cut a drawing anywhere: read
// in two pieces, cut at any byte, the drawing shows as it does whole.
TEST(RenduRegion, DessinLuEnDeuxMorceaux) {
  Grille grille(20, 2);
  grille.ecrire({0, 0}, "[■] é日本 · x", ORANGE);
  grille.ecrire({1, 2}, "ligne ▸ deux", {});
  const std::string sortie = Rendu(ModeCouleur::vraie).dessiner(grille, {1, 3});
  EcranVirtuel entier(4, 20);
  entier.ecrire(sortie);
  ASSERT_EQ(entier.ligne(0), "[■] é日本 · x");
  for (std::size_t coupure = 1; coupure < sortie.size(); ++coupure) {
    EcranVirtuel morceaux(4, 20);
    morceaux.ecrire(std::string_view(sortie).substr(0, coupure));
    morceaux.ecrire(std::string_view(sortie).substr(coupure));
    for (int ligne = 0; ligne < 4; ++ligne)
      EXPECT_EQ(morceaux.aspect(ligne), entier.aspect(ligne)) << "coupure " << coupure << ", ligne " << ligne;
    EXPECT_EQ(morceaux.curseur(), entier.curseur()) << coupure;
  }
}

// A wide character never straddles the cut or the wrap: it leaves a blank and goes on the next row.
TEST(RenduRegion, CoupureEtEnroulementDesLarges) {
  Grille grille(5);
  EXPECT_EQ(grille.ecrire({0, 0}, "abcd日", {}, 5), 4);
  EXPECT_EQ(grille.texte_ligne(0), "abcd ");
  const Position fin = grille.ecrire_enroule({0, 0}, "abcd日本語", {});
  EXPECT_EQ(grille.texte_ligne(0), "abcd ");
  EXPECT_EQ(grille.texte_ligne(1), "日本 ");
  EXPECT_EQ(grille.texte_ligne(2), "語   ");
  EXPECT_EQ(fin, (Position{2, 2}));
  // A full last row puts the next character at the start of a new one.
  EXPECT_EQ(Grille(3).ecrire_enroule({0, 0}, "abc", {}), (Position{1, 0}));
}

// Only what changed is written: the same grid again costs nothing, one changed cell a few bytes; the
// screen always ends up equal to the grid, colours included.
TEST(RenduRegion, SeulesLesCellulesChangeesSontEcrites) {
  Banc banc("sortie d'avant\r\n");
  Grille grille = grille_de({"invite $ abc", "", "barre"});
  grille.ecrire({1, 2}, "menu", ORANGE);
  banc.dessiner(grille, {0, 12});
  EXPECT_EQ(banc.ecran.ligne(0), "sortie d'avant");
  EXPECT_EQ(banc.ecran.ligne(1), "invite $ abc");
  EXPECT_EQ(banc.ecran.ligne(2), "  menu");
  EXPECT_EQ(banc.ecran.ligne(3), "barre");
  EXPECT_EQ(banc.ecran.avant(2, 2), ORANGE.avant);
  EXPECT_EQ(banc.ecran.fond(2, 2), ORANGE.fond);
  EXPECT_TRUE(banc.ecran.cellule(2, 2).attrs.bold);
  EXPECT_EQ(banc.ecran.avant(1, 0), std::nullopt);
  EXPECT_EQ(banc.ecran.curseur(), std::make_pair(1, 12));
  const std::size_t complet = banc.octets;

  banc.dessiner(grille, {0, 12});
  EXPECT_EQ(banc.octets, 0u);

  grille.ecrire({0, 12}, "d", {});
  banc.dessiner(grille, {0, 13});
  EXPECT_EQ(banc.ecran.ligne(1), "invite $ abcd");
  EXPECT_EQ(banc.ecran.curseur(), std::make_pair(1, 13));
  EXPECT_LT(banc.octets * 5, complet) << banc.octets << " / " << complet;

  // Fewer rows: those left are blanked, the rows above untouched.
  banc.dessiner(grille_de({"invite $ abcd"}), {0, 13});
  EXPECT_EQ(banc.ecran.ligne(0), "sortie d'avant");
  EXPECT_EQ(banc.ecran.ligne(2), "");
  EXPECT_EQ(banc.ecran.ligne(3), "");
}

// At the bottom of the screen the region makes its rows by scrolling; leaving it puts the cursor on
// the row after it, for what is printed next.
TEST(RenduRegion, RegionEnBasDEcranEtSortie) {
  Banc banc("\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nhaut\r\n");
  banc.dessiner(grille_de({"une", "deux", "trois"}), {0, 3});
  EXPECT_EQ(banc.ecran.ligne(6), "haut");
  EXPECT_EQ(banc.ecran.ligne(7), "une");
  EXPECT_EQ(banc.ecran.ligne(9), "trois");
  EXPECT_EQ(banc.ecran.curseur(), std::make_pair(7, 3));
  banc.dessiner(grille_de({"une"}), {0, 3});
  banc.ecran.ecrire(banc.rendu.quitter());
  EXPECT_EQ(banc.ecran.curseur(), std::make_pair(8, 0));
  banc.ecran.ecrire("suite");
  EXPECT_EQ(banc.ecran.ligne(7), "une");
  EXPECT_EQ(banc.ecran.ligne(8), "suite");
}

// After a resize the old drawing is wiped from the region's first row and drawn anew at the new width.
TEST(RenduRegion, RedimensionRedessineTout) {
  Banc banc("avant\r\n");
  banc.dessiner(grille_de({"abc", "menu", "barre"}), {0, 3});
  banc.ecran.ecrire(banc.rendu.invalider());
  EXPECT_EQ(banc.ecran.ligne(2), "");
  banc.dessiner(grille_de({"abc", "barre"}, 12), {0, 3});
  EXPECT_EQ(banc.ecran.ligne(0), "avant");
  EXPECT_EQ(banc.ecran.ligne(1), "abc");
  EXPECT_EQ(banc.ecran.ligne(2), "barre");
  EXPECT_EQ(banc.ecran.ligne(3), "");
}

// What a terminal should show of `grille`'s row, in the terms of EcranVirtuel::aspect.
std::string aspect_attendu(const Grille& grille, int ligne, ModeCouleur mode) {
  const auto cellule_a = [&](int colonne) {
    return ligne < grille.hauteur() ? grille.cellule(ligne, colonne) : Cellule{};
  };
  std::string aspect;
  for (int colonne = 0; colonne < grille.largeur(); ++colonne) {
    const Cellule cellule = cellule_a(colonne);
    if (cellule.texte.empty()) continue;
    const Style style = mode == ModeCouleur::aucune ? Style{} : cellule.style;
    const bool large = colonne + 1 < grille.largeur() && cellule_a(colonne + 1).texte.empty();
    aspect +=
        "[" + cellule.texte + (large ? " large" : "") + " fond " + EcranVirtuel::texte_couleur(style.fond);
    if (cellule.texte != " ")
      aspect += " avant " + EcranVirtuel::texte_couleur(style.avant) + (style.gras ? " gras" : "") +
                (style.italique ? " italique" : "");
    aspect += "]";
  }
  return aspect;
}

struct Image {
  Grille grille;
  Position curseur;
};

// Frames drawn one after the other must leave the screen as each frame drawn alone on a fresh
// terminal does, and as the grid says: skipped cells, erasures, the pen kept from one frame to the
// next and short cursor moves change nothing that shows. The region starts on the screen's second row.
void verifier_suite(const std::string& nom, const std::vector<Image>& images, ModeCouleur mode) {
  constexpr int LIGNES = 10;
  const int colonnes = images.front().grille.largeur();
  EcranVirtuel suivi(LIGNES, colonnes);
  suivi.ecrire("avant\r\n");
  Rendu rendu(mode);
  for (std::size_t i = 0; i < images.size(); ++i) {
    const Image& image = images[i];
    suivi.ecrire(rendu.dessiner(image.grille, image.curseur));
    EcranVirtuel seul(LIGNES, colonnes);
    seul.ecrire("avant\r\n");
    seul.ecrire(Rendu(mode).dessiner(image.grille, image.curseur));
    for (int ligne = 1; ligne < LIGNES; ++ligne) {
      EXPECT_EQ(suivi.aspect(ligne), seul.aspect(ligne)) << nom << ", image " << i << ", ligne " << ligne;
      // The grid's colours are 24-bit: in the 256-colour palette they show as the nearest one.
      if (mode != ModeCouleur::palette_256) {
        EXPECT_EQ(suivi.aspect(ligne), aspect_attendu(image.grille, ligne - 1, mode))
            << nom << ", image " << i << ", ligne " << ligne;
      }
    }
    EXPECT_EQ(suivi.curseur(), std::make_pair(image.curseur.ligne + 1, image.curseur.colonne))
        << nom << ", image " << i;
    EXPECT_EQ(suivi.curseur(), seul.curseur()) << nom << ", image " << i;
    if (::testing::Test::HasFailure()) return;
  }
}

const Style GRIS_ITALIQUE{Couleur{0x78, 0x76, 0x70}, std::nullopt, false, true};
const Style FOND_MENU{Couleur{0xec, 0xea, 0xe4}, Couleur{0x0a, 0x0a, 0x0a}, false, false};
const Style GRAS{Couleur{0xff, 0x6b, 0x1a}, std::nullopt, true, false};

// A grid of `largeur` columns from rows of styled pieces.
Grille grille_stylee(std::initializer_list<std::vector<std::pair<std::string, Style>>> lignes,
                     int largeur = 20) {
  Grille grille(largeur);
  int ligne = 0;
  for (const auto& morceaux : lignes) {
    grille.assurer_hauteur(ligne + 1);
    int colonne = 0;
    for (const auto& [texte, style] : morceaux) colonne = grille.ecrire({ligne, colonne}, texte, style);
    ++ligne;
  }
  return grille;
}

TEST(RenduRegion, DessinsSuccessifsCommeUnDessinComplet) {
  const std::vector<std::pair<std::string, std::vector<Image>>> suites = {
      {"larges décalés et remplacés",
       {{grille_de({"日本語abc"}), {0, 9}},
        {grille_de({"a日本語bc"}), {0, 1}},
        {grille_de({"日x本", "ab日"}), {1, 4}},
        {grille_de({"ab", "a日b"}), {0, 2}},
        {grille_de({"é日e\xcc\x81", "日日日日日日日日日日"}), {1, 0}}}},
      {"styles qui changent",
       {{grille_stylee({{{"abc", {}}, {"DEF", ORANGE}, {"ghi", GRIS_ITALIQUE}}}), {0, 9}},
        {grille_stylee({{{"abc", GRAS}, {"DEF", {}}, {"ghi", ORANGE}}}), {0, 2}},
        {grille_stylee(
             {{{"a", ORANGE}, {"b", GRIS_ITALIQUE}, {"c", FOND_MENU}, {"d", GRAS}, {" e ", ORANGE}}}),
         {0, 9}},
        {grille_stylee({{{"a", ORANGE}, {"b", GRIS_ITALIQUE}, {"c", FOND_MENU}, {"d", GRAS}, {" e ", {}}}}),
         {0, 0}}}},
      {"menu qui rétrécit puis revient",
       {{grille_stylee({{{"> @src/e", {}}},
                        {{" ▸ ", GRAS}, {"@src/ea  ", FOND_MENU}, {" ▸ ", GRAS}, {"@src/eb", FOND_MENU}},
                        {{" ▸ ", GRAS}, {"@src/ec  ", FOND_MENU}, {" ▸ ", GRAS}, {"@src/ed", FOND_MENU}},
                        {{" fichier           ", GRIS_ITALIQUE}},
                        {{"barre", GRAS}, {"  aide", GRIS_ITALIQUE}}}),
         {0, 8}},
        {grille_stylee({{{"> @src/ea", {}}},
                        {{" ▸ ", GRAS}, {"@src/ea  ", FOND_MENU}},
                        {{" fichier  ", GRIS_ITALIQUE}},
                        {},
                        {{"barre", GRAS}, {"  aide", GRIS_ITALIQUE}}}),
         {0, 9}},
        {grille_stylee({{{"> @src/ea", {}}}}), {0, 9}},
        {grille_stylee({{{"> @src/e", {}}},
                        {{" ▸ ", GRAS}, {"@src/ea  ", FOND_MENU}, {" ▸ ", GRAS}, {"@src/eb", FOND_MENU}},
                        {{" ▸ ", GRAS}, {"@src/ec  ", FOND_MENU}, {" ▸ ", GRAS}, {"@src/ed", FOND_MENU}},
                        {{" fichier           ", GRIS_ITALIQUE}},
                        {{"barre", GRAS}, {"  aide", GRIS_ITALIQUE}}}),
         {0, 8}}}},
      {"blancs au milieu et au bord droit",
       {{grille_de({"abcdefghijklmnopqrst", "abcdefghijklmnopqrs"}), {1, 19}},
        {grille_de({"abc              rst", "a                 s"}), {0, 3}},
        {grille_stylee({{{"abc", {}}, {"      ", FOND_MENU}, {"      ", {}}, {"xyzab", {}}}}), {0, 19}},
        {grille_de({"a1b2c3d4e5f6g7h8i9j日", "   x"}), {0, 0}},
        {grille_de({"a1b2c3d4e5f6g7h8i9j0", "   y"}), {0, 19}}}},
      {"cellules décalées le long de la ligne",
       {{grille_stylee({{{"> expli", {}}, {"que 日本 le rôle", GRAS}, {" de ce fichier", {}}}}, 40), {0, 7}},
        {grille_stylee({{{"> expliX", {}}, {"que 日本 le rôle", GRAS}, {" de ce fichier", {}}}}, 40), {0, 8}},
        {grille_stylee({{{"> ex", {}}, {"que 日本 le rôle", GRAS}, {" de ce fichier", {}}}}, 40), {0, 4}},
        {grille_stylee({{{"> ex", {}}, {"que 日 le rôle", GRAS}, {" de ce fichier", {}}}}, 40), {0, 4}},
        {grille_stylee(
             {{{" ▸ @src/a.txt ", FOND_MENU}, {" ▸ @src/b.txt ", FOND_MENU}, {" ▸ @src/c.txt", GRAS}}}, 40),
         {0, 0}},
        {grille_stylee(
             {{{" ▸ @src/b.txt ", FOND_MENU}, {" ▸ @src/c.txt", GRAS}, {" ▸ @src/d.txt", FOND_MENU}}}, 40),
         {0, 0}},
        {grille_stylee(
             {{{" ▸ @src/a.txt ", FOND_MENU}, {" ▸ @src/b.txt ", FOND_MENU}, {" ▸ @src/c.txt", GRAS}}}, 40),
         {0, 0}},
        {grille_stylee({{{"abcdefghijklmnopqrstuvwxyz0123456789日本", {}}}}, 40), {0, 0}},
        {grille_stylee({{{"Zabcdefghijklmnopqrstuvwxyz0123456789日本", {}}}}, 40), {0, 1}}}},
  };
  for (const ModeCouleur mode : {ModeCouleur::vraie, ModeCouleur::palette_256, ModeCouleur::aucune})
    for (const auto& [nom, images] : suites) verifier_suite(nom, images, mode);
}

// The same over a long walk of random frames, each a few changes away from the one before, with
// wide characters, blanks with and without a background, and rows that come and go.
TEST(RenduRegion, MarcheAleatoireCommeUnDessinComplet) {
  const std::vector<std::string> textes = {"ab", "日本", "x", "   ", "é", "語z", "wxyz", "      ", "\x1b"};
  const std::vector<Style> styles = {{},        ORANGE, GRIS_ITALIQUE,
                                     FOND_MENU, GRAS,   Style{std::nullopt, ORANGE.fond}};
  // A row of pieces written from a varying column, some of them left out: its cells shift along it.
  const std::vector<std::pair<std::string, Style>> morceaux = {{"> explique ", {}},
                                                               {"日本", ORANGE},
                                                               {" le rôle ", {}},
                                                               {"x", GRAS},
                                                               {" ▸ @src/entree_1 ", FOND_MENU},
                                                               {"語z", GRIS_ITALIQUE}};
  std::mt19937 hasard(15);
  const auto tirer = [&hasard](std::size_t n) { return static_cast<int>(hasard() % n); };
  std::vector<Image> images;
  Grille grille(40, 1);
  for (int i = 0; i < 300; ++i) {
    if (tirer(8) == 0) grille = grille.lignes(0, 1 + tirer(static_cast<std::size_t>(grille.hauteur())));
    for (int changement = tirer(4); changement >= 0; --changement) {
      const int ligne = tirer(6);
      grille.assurer_hauteur(ligne + 1);
      grille.ecrire({ligne, tirer(40)}, textes[static_cast<std::size_t>(tirer(textes.size()))],
                    styles[static_cast<std::size_t>(tirer(styles.size()))]);
    }
    if (tirer(3) == 0) {
      const int ligne = tirer(6);
      grille.assurer_hauteur(ligne + 1);
      grille.remplir(ligne, 0, 40, {});
      int colonne = tirer(8);
      for (const auto& [texte, style] : morceaux)
        if (tirer(5) != 0) colonne = grille.ecrire({ligne, colonne}, texte, style);
    }
    Position curseur{tirer(static_cast<std::size_t>(grille.hauteur())), tirer(40)};
    while (curseur.colonne > 0 && grille.cellule(curseur.ligne, curseur.colonne).texte.empty())
      --curseur.colonne;
    images.push_back({grille, curseur});
  }
  for (const ModeCouleur mode : {ModeCouleur::vraie, ModeCouleur::aucune})
    verifier_suite("hasard", images, mode);
}

// A character typed inside a line, or a menu scrolled sideways, moves the cells after it on the
// terminal itself rather than writing them all again.
TEST(RenduRegion, DecalagesPeuCouteux) {
  EcranVirtuel ecran(4, 40);
  Rendu rendu(ModeCouleur::vraie);
  const auto octets = [&](std::string_view texte, int curseur) {
    const std::string sortie = rendu.dessiner(grille_de({texte}, 40), {0, curseur});
    ecran.ecrire(sortie);
    return sortie.size();
  };
  const std::string texte = "abcdefghijklmnopqrstuvwxyz0123456789";
  octets(texte, 5);
  EXPECT_LE(octets("abcdeX" + texte.substr(5), 6), 10u);
  EXPECT_EQ(ecran.ligne(0), "abcdeX" + texte.substr(5));
  EXPECT_LE(octets("abc" + texte.substr(5), 3), 10u);
  EXPECT_EQ(ecran.ligne(0), "abc" + texte.substr(5));
}

// A region taller than the screen shows the rows around the cursor, and the cursor where it belongs.
TEST(RenduRegion, RegionPlusHauteQueLEcran) {
  Banc banc("\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nhaut");
  banc.rendu.limiter_hauteur(10);
  const Grille haute = grille_de({"l0", "l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9", "l10", "l11"});
  banc.dessiner(haute, {11, 3});
  EXPECT_EQ(banc.ecran.ligne(0), "l2");
  EXPECT_EQ(banc.ecran.ligne(9), "l11");
  EXPECT_EQ(banc.ecran.curseur(), std::make_pair(9, 3));
  banc.dessiner(haute, {0, 1});
  EXPECT_EQ(banc.ecran.ligne(0), "l0");
  EXPECT_EQ(banc.ecran.ligne(9), "l9");
  EXPECT_EQ(banc.ecran.curseur(), std::make_pair(0, 1));
  banc.dessiner(grille_de({"court", "bas"}), {1, 3});
  EXPECT_EQ(banc.ecran.ligne(0), "court");
  EXPECT_EQ(banc.ecran.ligne(1), "bas");
  EXPECT_EQ(banc.ecran.ligne(2), "");
  EXPECT_EQ(banc.ecran.curseur(), std::make_pair(1, 3));
}

// 24-bit colours, the 256-colour palette where true colour is not announced, nothing without colours.
TEST(RenduRegion, ModesDeCouleur) {
  EXPECT_EQ(sequence_style(ORANGE, ModeCouleur::vraie), "\x1b[0;1;38;2;255;107;26;48;2;10;10;10m");
  EXPECT_EQ(sequence_style(ORANGE, ModeCouleur::palette_256), "\x1b[0;1;38;5;202;48;5;232m");
  EXPECT_EQ(sequence_style(ORANGE, ModeCouleur::aucune), "");
  EXPECT_EQ(indice_256({0xec, 0xea, 0xe4}), 254);
  // Between two styles only what differs is sent; losing bold takes a full reset.
  const Style gris{Couleur{0x78, 0x76, 0x70}, ORANGE.fond, true, true};
  EXPECT_EQ(sequence_transition(ORANGE, gris, ModeCouleur::vraie), "\x1b[3;38;2;120;118;112m");
  EXPECT_EQ(sequence_transition(gris, Style{}, ModeCouleur::vraie), "\x1b[0m");
  EXPECT_EQ(sequence_transition(Style{ORANGE.avant, ORANGE.fond}, Style{std::nullopt, ORANGE.fond},
                                ModeCouleur::palette_256),
            "\x1b[39m");
  EXPECT_EQ(sequence_transition(ORANGE, Style{ORANGE.avant, ORANGE.fond}, ModeCouleur::vraie), "\x1b[22m");
  EXPECT_EQ(indice_256({0, 0, 255}), 21);

  Grille grille = grille_de({"x"});
  grille.ecrire({0, 1}, "y", ORANGE);
  const std::string sans = Rendu(ModeCouleur::aucune).dessiner(grille, {0, 2});
  EXPECT_EQ(sans.find("\x1b[0"), std::string::npos) << sans;
}

}  // namespace
}  // namespace velquin::cli::terminal
