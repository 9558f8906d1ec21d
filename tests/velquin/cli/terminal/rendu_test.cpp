#include "velquin/cli/terminal/rendu.hpp"

#include <gtest/gtest.h>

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
  EXPECT_EQ(sequence_transition(Style{ORANGE.avant, std::nullopt}, Style{}, ModeCouleur::palette_256),
            "\x1b[39m");
  EXPECT_EQ(indice_256({0, 0, 255}), 21);

  Grille grille = grille_de({"x"});
  grille.ecrire({0, 1}, "y", ORANGE);
  const std::string sans = Rendu(ModeCouleur::aucune).dessiner(grille, {0, 2});
  EXPECT_EQ(sans.find("\x1b[0"), std::string::npos) << sans;
}

}  // namespace
}  // namespace velquin::cli::terminal
