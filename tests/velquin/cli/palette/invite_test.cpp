#include "velquin/cli/palette/invite.hpp"

#include <gtest/gtest.h>

#include "velquin/cli/palette/style.hpp"
#include "velquin/cli/terminal/ecran_virtuel.hpp"
#include "velquin/cli/terminal/editeur_ligne.hpp"
#include "velquin/cli/terminal/rendu.hpp"

namespace velquin::cli::palette {
namespace {

// The prompt and the toolbar as the terminal shows them, in their classes' colours; a path holding
// markup characters or an escape sequence shows as text.
TEST(Invite, InviteEtBarreALEcran) {
  terminal::EditeurLigne editeur(feuille_palette());
  editeur.configurer({fragments_invite("/tmp/a<b>&c\x1b[31m"), fragments_barre(), nullptr});
  editeur.commencer();
  terminal::tests::EcranVirtuel ecran(4, 160);
  terminal::Rendu rendu(terminal::ModeCouleur::vraie);
  terminal::Vue vue = editeur.composer(160, false);
  ecran.ecrire(rendu.dessiner(vue.grille, vue.curseur));
  EXPECT_EQ(ecran.ligne(0), "[■] Velquin › /tmp/a<b>&c^[[31m $");
  EXPECT_EQ(ecran.curseur(), std::make_pair(0, 34));
  EXPECT_EQ(
      ecran.ligne(1),
      "  [■] Velquin    │    @ fichier  ·    / commandes  ·    Tab shell · chemins  ·    ↑↓ naviguer  ·    "
      "Entrée valider  ·  un texte remplace la requête");
  const terminal::Couleur orange{0xff, 0x6b, 0x1a}, gris{0x78, 0x76, 0x70}, encre{0xec, 0xea, 0xe4};
  EXPECT_EQ(ecran.avant(0, 0), orange);
  EXPECT_TRUE(ecran.cellule(0, 4).attrs.bold);
  EXPECT_EQ(ecran.avant(0, 14), encre);
  EXPECT_EQ(ecran.avant(1, 22), orange);  // "@"
  EXPECT_EQ(ecran.avant(1, 23), gris);
  EXPECT_TRUE(ecran.cellule(1, 23).attrs.italic);
}

}  // namespace
}  // namespace velquin::cli::palette
