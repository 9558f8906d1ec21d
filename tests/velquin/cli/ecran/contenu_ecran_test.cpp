/*
 * Checks that journal lines, tool entries and code blocks stay in step while lines are inserted,
 * removed or replaced. The tests feed in tool starts, tool ends and replies, toggle an entry
 * through its display line, then compare raw lines with their colours stripped. Expected indexes
 * are counted by hand from the calls made, plus the number of detail lines the console helper
 * gives for the same arguments. Clicks take display indexes while expectations use raw ones, so
 * affichee is computed afresh for each lookup.
 */
#include "velquin/cli/ecran/contenu_ecran.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velquin/cli/console/couleurs.hpp"
#include "velquin/cli/console/detail_outil.hpp"
#include "velquin/cli/console/traces.hpp"

namespace velquin::cli::ecran {
namespace {

std::vector<std::string> lignes(const ecran::ContenuEcran& contenu) {
  std::vector<std::string> texte;
  for (std::size_t i = 0; i < contenu.journal().taille(); ++i)
    texte.push_back(console::sans_couleurs(contenu.journal().brute(i)));
  return texte;
}

// The display line of a raw line, at a width where nothing wraps.
int affichee(ecran::ContenuEcran& contenu, std::size_t brute) {
  // The result is dropped on purpose: the call lays the journal out at 400 columns, and the loop
  // below reads that layout.
  contenu.journal().fragments(400);
  for (int i = 0; i < static_cast<int>(contenu.journal().nombre_affichees()); ++i)
    if (contenu.journal().origine(i) == brute) return i;
  return -1;
}

const support::Json ARGS = {{"path", "a.txt"}};
const support::Json RESULTAT = R"({"ok": true})";

struct ContenuOutils : testing::Test {
  ecran::ContenuEcran contenu;
  void SetUp() override {
    contenu.ecrire("avant");
    contenu.outil_debut("read", ARGS);
    contenu.placer_reponse({"cadre", "copier", "code 1", "code 2", "fin"}, {{1, 3, "code 1\ncode 2"}});
    contenu.outil_fin("read", RESULTAT);
  }
};

TEST_F(ContenuOutils, UnClicDeplieSousLaFinPuisReplieEtLesIndexSuivent) {
  const std::size_t fin = 7;
  const std::size_t n_detail = console::lignes_detail_outil("read", ARGS, RESULTAT).size();
  ASSERT_EQ(lignes(contenu)[fin], console::sans_couleurs(console::ligne_outil_fin("read", RESULTAT)));
  EXPECT_EQ(contenu.code_du_fragment(affichee(contenu, 3)), "code 1\ncode 2");

  ASSERT_EQ(contenu.basculer(affichee(contenu, 1)), true);
  auto texte = lignes(contenu);
  ASSERT_EQ(texte.size(), 8 + n_detail);
  EXPECT_EQ(texte[1], console::sans_couleurs(console::ligne_outil_debut("read", ARGS, true)));
  EXPECT_NE(texte[1].find("▾"), std::string::npos);
  EXPECT_EQ(texte[fin + 1], console::sans_couleurs(console::lignes_detail_outil("read", ARGS, RESULTAT)[0]));
  // The block above the detail did not move; a line of the detail folds the entry back.
  EXPECT_EQ(contenu.code_du_fragment(affichee(contenu, 4)), "code 1\ncode 2");
  EXPECT_EQ(contenu.basculer(affichee(contenu, fin + 2)), false);
  EXPECT_EQ(lignes(contenu).size(), 8u);
  EXPECT_NE(lignes(contenu)[1].find("▸"), std::string::npos);
  EXPECT_EQ(contenu.basculer(affichee(contenu, 0)), std::nullopt) << "no entry on a plain line";
}

TEST_F(ContenuOutils, LesBlocsEtEntreesSousUnDetailSontDecales) {
  contenu.outil_debut("grep", {{"pattern", "x"}});
  contenu.placer_reponse({"copier", "plus bas"}, {{0, 1, "plus bas"}});
  ASSERT_EQ(contenu.basculer(affichee(contenu, 1)), true);
  const std::size_t n_detail = console::lignes_detail_outil("read", ARGS, RESULTAT).size();
  EXPECT_EQ(contenu.code_du_fragment(affichee(contenu, 10 + n_detail)), "plus bas");
  // The grep entry moved too: a click on its start line unfolds it ("En cours…" while running).
  ASSERT_EQ(contenu.basculer(affichee(contenu, 8 + n_detail)), true);
  EXPECT_NE(lignes(contenu)[9 + n_detail].find("Demande"), std::string::npos);
  // Its end arrives while unfolded: folded first, then the end line added.
  contenu.outil_fin("grep", support::Json("trouvé"));
  const auto texte = lignes(contenu);
  EXPECT_EQ(texte.back(), console::sans_couleurs(console::ligne_outil_fin("grep", support::Json("trouvé"))));
  // Eight lines from SetUp, the open detail, the grep start, two reply lines and the new end make
  // 12 + n_detail.
  EXPECT_EQ(texte.size(), 12 + n_detail);
  EXPECT_EQ(contenu.code_du_fragment(affichee(contenu, 10 + n_detail)), "plus bas");
}

TEST(ContenuEcran, FinSansDebutDonneUneLigneCliquable) {
  ecran::ContenuEcran contenu;
  // With no start to pair with, the end line carries the entry, so it is the line that takes the
  // click and the open marker.
  contenu.outil_fin("explore:read", RESULTAT);
  ASSERT_EQ(contenu.journal().taille(), 1u);
  ASSERT_EQ(contenu.basculer(affichee(contenu, 0)), true);
  EXPECT_EQ(console::sans_couleurs(contenu.journal().brute(0)),
            console::sans_couleurs(console::ligne_outil_fin("explore:read", RESULTAT, true)));
  EXPECT_GT(contenu.journal().taille(), 1u);
}

TEST(ContenuEcran, AccueilRemplaceLeBlocPrecedent) {
  ecran::ContenuEcran contenu;
  contenu.accueil({"a", "b", "c"});
  contenu.placer_reponse({"copier", "x"}, {{0, 1, "x"}, {0, 0, "  "}});
  contenu.accueil({"A"});
  EXPECT_EQ(lignes(contenu), (std::vector<std::string>{"A", "copier", "x"}));
  EXPECT_EQ(contenu.code_du_fragment(affichee(contenu, 2)), "x");
  ASSERT_EQ(contenu.blocs().size(), 1u) << "a blank block is not recorded";
  contenu.vider();
  contenu.accueil({"B"});
  EXPECT_EQ(lignes(contenu), (std::vector<std::string>{"B"}));
}

}  // namespace
}  // namespace velquin::cli::ecran
