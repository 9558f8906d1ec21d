#include "velquin/cli/terminal/editeur_ligne.hpp"

#include <gtest/gtest.h>

#include "velquin/cli/terminal/ecran_virtuel.hpp"
#include "velquin/cli/terminal/rendu.hpp"

namespace velquin::cli::terminal {
namespace {

const Style COURANT{Couleur{0, 0, 0}, Couleur{255, 107, 26}, true, false};

Proposition proposition(std::string texte, int debut, std::string libelle, std::string meta) {
  return {std::move(texte), debut, {{"icone", " ◈ "}, {"", std::move(libelle)}}, {{"", std::move(meta)}}};
}

// Words that begin with what was typed after the last blank; with Tab, one letter is enough.
std::vector<Proposition> mots(std::string_view avant, bool explicite) {
  static const std::vector<std::string> connus = {"/help", "/history", "/hello",
                                                  "/path", "@src/",    "@src/main.c"};
  const std::string_view mot =
      avant.substr(avant.rfind(' ') == std::string_view::npos ? 0 : avant.rfind(' ') + 1);
  std::vector<Proposition> trouves;
  if (mot.empty() || (mot.size() < 2 && !explicite)) return trouves;
  for (const auto& connu : connus)
    if (connu.starts_with(mot))
      trouves.push_back(proposition(connu + " ", -static_cast<int>(mot.size()), connu, "aide — " + connu));
  return trouves;
}

struct Editeur {
  EditeurLigne editeur{[] {
    FeuilleStyle feuille;
    feuille.definir("completion-menu.completion.current", COURANT);
    return feuille;
  }()};
  std::vector<Issue> issues;

  Editeur() {
    editeur.configurer({{{"", "> "}}, {{"", "barre"}}, mots});
    editeur.commencer();
  }
  // Each key, then the menu follows the typing as after a run of keys.
  Editeur& touches(std::initializer_list<Evenement> evenements) {
    for (const auto& evenement : evenements) issues.push_back(editeur.traiter(evenement));
    editeur.suivre_la_saisie();
    return *this;
  }
  Editeur& taper(std::string texte) { return touches({{Touche::texte, std::move(texte)}}); }
  std::vector<std::string> ecran(int largeur = 40) {
    tests::EcranVirtuel ecran(8, largeur);
    Rendu rendu(ModeCouleur::vraie);
    Vue vue = editeur.composer(largeur, false);
    ecran.ecrire(rendu.dessiner(vue.grille, vue.curseur));
    std::vector<std::string> lignes;
    for (int i = 0; i < vue.grille.hauteur(); ++i) lignes.push_back(ecran.ligne(i));
    return lignes;
  }
};

const Evenement TAB{Touche::tab, {}}, MAJ_TAB{Touche::tab_arriere, {}}, ENTREE{Touche::entree, {}};

// The menu opens while typing, in columns, with the description of the first proposal under it and
// the toolbar below; Tab shows the chosen proposal in the line at once, Shift-Tab past the first
// gives the typed text back, Enter submits what the line shows.
TEST(EditeurLigne, MenuEnTapantTabEtEntree) {
  Editeur e;
  e.taper("/h");
  ASSERT_TRUE(e.editeur.menu_ouvert());
  EXPECT_EQ(e.ecran(), (std::vector<std::string>{"> /h", "  ◈ /help", "  ◈ /history", "  ◈ /hello",
                                                 " aide — /help", "barre"}));
  e.touches({TAB});
  EXPECT_EQ(e.editeur.texte(), "/help ");
  e.touches({TAB, TAB});
  EXPECT_EQ(e.editeur.texte(), "/hello ");
  e.touches({MAJ_TAB, MAJ_TAB, MAJ_TAB});
  EXPECT_EQ(e.editeur.texte(), "/h");
  e.touches({TAB, ENTREE});
  EXPECT_EQ(e.editeur.texte(), "/help ");
  EXPECT_EQ(e.issues.back(), Issue::valider);
  EXPECT_FALSE(e.editeur.menu_ouvert());
}

// The toolbar keeps to the last row of the region: the menu opens above it, and when the menu shrinks
// or closes the region keeps its rows, blank, with the toolbar still at the bottom.
TEST(EditeurLigne, BarreEpingleeEnBas) {
  Editeur e;
  tests::EcranVirtuel ecran(10, 40);
  Rendu rendu(ModeCouleur::vraie);
  const auto ecran_apres = [&](std::string texte) {
    e.taper(std::move(texte));
    Vue vue = e.editeur.composer(40, false, rendu.hauteur_reservee());
    ecran.ecrire(rendu.dessiner(vue.grille, vue.curseur));
    std::vector<std::string> lignes;
    for (int i = 0; i < 7; ++i) lignes.push_back(ecran.ligne(i));
    return lignes;
  };
  EXPECT_EQ(ecran_apres(""), (std::vector<std::string>{">", "barre", "", "", "", "", ""}));
  EXPECT_EQ(ecran_apres("/h"), (std::vector<std::string>{"> /h", "  ◈ /help", "  ◈ /history", "  ◈ /hello",
                                                         " aide — /help", "barre", ""}));
  EXPECT_EQ(ecran_apres("e"),
            (std::vector<std::string>{"> /he", "  ◈ /help", "  ◈ /hello", " aide — /help", "", "barre", ""}));
  EXPECT_EQ(ecran_apres(" "), (std::vector<std::string>{"> /he", "", "", "", "", "barre", ""}));
  EXPECT_EQ(ecran.curseur(), std::make_pair(0, 6));
}

// The chosen proposal is drawn in the current class, over the whole cell.
TEST(EditeurLigne, PropositionCouranteEnSurbrillance) {
  Editeur e;
  e.taper("/h").touches({{Touche::bas, {}}});
  tests::EcranVirtuel ecran(8, 40);
  Rendu rendu(ModeCouleur::vraie);
  Vue vue = e.editeur.composer(40, false);
  ecran.ecrire(rendu.dessiner(vue.grille, vue.curseur));
  EXPECT_EQ(ecran.fond(1, 3), COURANT.fond);
  EXPECT_EQ(ecran.fond(2, 3), std::nullopt);
  EXPECT_EQ(ecran.curseur(), std::make_pair(0, 8));  // after "> /help "
}

// Tab with a single proposal takes it at once and closes the menu; a mention is replaced with its "@".
TEST(EditeurLigne, TabSeul) {
  Editeur e;
  e.taper("va /pa").touches({{Touche::echap, {}}});
  EXPECT_FALSE(e.editeur.menu_ouvert());
  e.touches({TAB});
  EXPECT_EQ(e.editeur.texte(), "va /path ");
  EXPECT_FALSE(e.editeur.menu_ouvert());
  e.taper("@src/m").touches({TAB});
  EXPECT_EQ(e.editeur.texte(), "va /path @src/main.c ");
}

// Up and Down walk the history when no menu is open; the line being typed comes back.
TEST(EditeurLigne, HistoriqueEtEditionDeLigne) {
  Editeur e;
  e.editeur.historique().ajouter("première");
  e.editeur.historique().ajouter("seconde");
  e.taper("brouillon").touches({{Touche::haut, {}}, {Touche::haut, {}}});
  EXPECT_EQ(e.editeur.texte(), "première");
  e.touches({{Touche::bas, {}}, {Touche::bas, {}}});
  EXPECT_EQ(e.editeur.texte(), "brouillon");
  e.touches(
      {{Touche::controle, "a"}, {Touche::texte, "un "}, {Touche::controle, "e"}, {Touche::controle, "w"}});
  EXPECT_EQ(e.editeur.texte(), "un ");
}

// A paste keeps its line breaks without submitting; controls typed or pasted never reach the line.
TEST(EditeurLigne, CollageMultiligneNeValidePas) {
  Editeur e;
  e.touches({{Touche::collage, "ligne 1\nligne\x1b[2J 2\n"}, {Touche::texte, "fin"}});
  EXPECT_EQ(e.editeur.texte(), "ligne 1\nligne[2J 2\nfin");
  EXPECT_EQ(e.issues, (std::vector<Issue>{Issue::continuer, Issue::continuer}));
  EXPECT_EQ(e.ecran(), (std::vector<std::string>{"> ligne 1", "ligne[2J 2", "fin", "barre"}));
}

// Ctrl-C abandons the line; Ctrl-D ends the input on an empty line only, and deletes otherwise.
TEST(EditeurLigne, CtrlCEtCtrlD) {
  Editeur e;
  e.touches({{Touche::controle, "c"}});
  EXPECT_EQ(e.issues.back(), Issue::interruption);
  e.taper("ab").touches({{Touche::gauche, {}}, {Touche::controle, "d"}});
  EXPECT_EQ(e.issues.back(), Issue::continuer);
  EXPECT_EQ(e.editeur.texte(), "a");
  e.touches({{Touche::controle, "u"}, {Touche::controle, "d"}});
  EXPECT_EQ(e.issues.back(), Issue::fin_entree);
}

// A menu wider than the screen scrolls sideways to keep the chosen column in sight.
TEST(EditeurLigne, MenuDefileLateralement) {
  EditeurLigne editeur{FeuilleStyle{}};
  std::vector<Proposition> nombreuses;
  for (int i = 0; i < 30; ++i)
    nombreuses.push_back(proposition("m" + std::to_string(i), 0, "mot" + std::to_string(i), ""));
  editeur.configurer({{}, {}, [&](std::string_view, bool) { return nombreuses; }});
  editeur.commencer();
  editeur.traiter({Touche::tab, {}});
  for (int i = 0; i < 28; ++i) editeur.traiter({Touche::tab, {}});
  EXPECT_EQ(editeur.texte(), "m28");
  const Vue vue = editeur.composer(30, false);
  EXPECT_NE(vue.grille.texte_ligne(5).find("mot28"), std::string::npos) << vue.grille.texte_ligne(5);
  EXPECT_TRUE(vue.grille.texte_ligne(1).starts_with("◂"));
}

}  // namespace
}  // namespace velquin::cli::terminal
