// The framed answer: Markdown lines, code blocks, signature, widths, bad input; errors and farewell.
#include "velquin/cli/console/rendu.hpp"

#include <gtest/gtest.h>

#include "capture_sortie.hpp"
#include "velquin/cli/console/couleurs.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::console {
namespace {

using Lignes = std::vector<std::string>;
using tests::CaptureSortie;
using tests::VariableTemporaire;

// Held as std::string so that + can join them to each other and to literals when an expected line
// is put together.
const std::string R(C::RESET), A(C::ACCENT), B(C::BOLD), I(C::INK), K(C::CODE), F(C::BG_CODE), M(C::MUTE),
    T(C::ITALIC);

// The default of 44 columns leaves an interior of 40, the width for which HAUT_40, BAS_40 and
// SIGNATURE_40 are drawn. A test that passes another width cannot compare with those three.
Rendu sans_couleur(std::string_view reponse, int colonnes = 44) {
  return rendre_reponse(reponse, colonnes, Pinceau(false));
}
// Same reply and widths as sans_couleur, with the brush turned on by hand, so a test can ask for
// colours without setting up a terminal.
Rendu en_couleur(std::string_view reponse, int colonnes = 44) {
  return rendre_reponse(reponse, colonnes, Pinceau(true));
}

// 44 characters: two blanks, a corner, 40 inside (9 for the name with its blanks, 31 of rule), a
// corner.
const std::string HAUT_40 = "  ┌ Velquin ───────────────────────────────┐";
const std::string BAS_40 = "  └────────────────────────────────────────┘";
// 33 blanks and the 11 characters of the signature make 44, so the final stop falls under the
// corner of BAS_40.
const std::string SIGNATURE_40 = "                                 C'est fait.";

TEST(Rendu, ReponseCompleteSansCouleurs) {
  // One reply that goes through the line kinds in turn. The blank line before the fence must
  // survive as an empty row, while the blank lines at the very end must vanish, otherwise the
  // signature would not be the last line and would stay in the frame.
  const Rendu rendu = sans_couleur(
      "# Titre\nUn paragraphe avec **gras** et `code`.\n- premier\n  * second imbriqué\n12) douze\n"
      "> citation *douce*\n***\n\n```py\nx = 1\nif x:\n\ty\n```\nC'est fait\n\n  \n");
  // Row numbers count from the top border, which is 0. The heading is row 1, the empty row is 8,
  // the row with "copier" is 9 and the last code row is 12, hence the block {9, 12} expected
  // below.
  EXPECT_EQ(rendu.lignes, (Lignes{
                              HAUT_40,
                              "  │ Titre                                  │",
                              "  │ Un paragraphe avec gras et code.       │",
                              "  │ ▸ premier                              │",
                              "  │   ▸ second imbriqué                    │",
                              "  │ 12) douze                              │",
                              "  │ │ citation douce                       │",
                              "  │ ────────────────────                   │",
                              "  │                                        │",
                              "  │ py  ·  copier                          │",
                              "  │ ▌ x = 1                                │",
                              "  │ ▌ if x:                                │",
                              "  │ ▌     y                                │",
                              BAS_40,
                              SIGNATURE_40,
                          }));
  // The block's source keeps its tab; the display shows four spaces.
  EXPECT_EQ(rendu.blocs, (std::vector<BlocCode>{{9, 12, "x = 1\nif x:\n\ty"}}));
}

TEST(Rendu, ReponseEnCouleurs) {
  // Accented letters take several bytes in UTF-8, so this reply also checks that padding is
  // counted in characters: "Voir a.py et ça." is 16 of them, and 1 + 16 + 23 fills the 40.
  const Rendu rendu = en_couleur("Voir `a.py` et **ça**.\n## Étape\n```\nx\n```");
  // The two leading blanks belong to the coloured run of the left border. Both borders close with
  // a reset, so the style of the frame does not leak into the content.
  const std::string bord = A + "  │" + R, droit = A + "│" + R;
  // Each styled piece ends with a reset, after which the ink colour has to be opened again for the
  // text that follows. Text rows reset before their padding; the code row resets after it, so its
  // background runs as one band up to the right border.
  EXPECT_EQ(rendu.lignes,
            (Lignes{
                A + B + "  ┌" + R + A + B + " Velquin " + R + A + "───────────────────────────────┐" + R,
                bord + " " + I + "Voir " + R + K + "a.py" + R + I + " et " + R + I + B + "ça" + R + I + "." +
                    R + std::string(23, ' ') + droit,
                bord + " " + A + B + "Étape" + R + std::string(34, ' ') + droit,
                bord + " " + A + B + "copier" + R + std::string(33, ' ') + droit,
                bord + K + F + " ▌ x" + std::string(36, ' ') + R + droit,
                A + "  └────────────────────────────────────────┘" + R,
            }));
  // The emphasis marks of the reply are removed and the signature gets its own accent and italics.
  // The 33 blanks stay outside the coloured run.
  EXPECT_EQ(en_couleur("Fini.\n*C'est fait.*").lignes.back(),
            std::string(33, ' ') + A + T + "C'est fait." + R);
}

TEST(Rendu, SilenceEtSignatureSeule) {
  const Lignes silence = {HAUT_40, "  │ (silence — rien à dire)                │", BAS_40};
  // Blanks, tabs and CRLF line ends count as nothing: a reply made only of them gives the same
  // frame as an empty one, and no code block.
  for (const char* vide : {"", "  \n\t\n", "\r\n"}) {
    EXPECT_EQ(sans_couleur(vide).lignes, silence) << vide;
    EXPECT_TRUE(sans_couleur(vide).blocs.empty());
  }
  // The notice is 23 characters long, so 1 + 23 + 16 fills the interior of 40.
  EXPECT_EQ(en_couleur("").lignes[1],
            A + "  │" + R + " " + M + T + "(silence — rien à dire)" + R + std::string(16, ' ') + A + "│" + R);
  // The signature alone stays inside the frame, and nothing goes under it.
  const Lignes seule = {HAUT_40, "  │ C'est fait.                            │", BAS_40};
  // The bold marks go and the missing full stop is added. Had the line been moved below as usual,
  // the frame would have been left empty.
  EXPECT_EQ(sans_couleur("**C'est fait**").lignes, seule);
  EXPECT_EQ(en_couleur("**C'est fait**").lignes[1],
            A + "  │" + R + " " + A + T + "C'est fait." + R + std::string(28, ' ') + A + "│" + R);
}

TEST(Rendu, SignatureSousLeCadre) {
  struct Cas {
    const char* reponse;
    bool signee;
  };
  // The signature counts when it is the whole last line that is not blank, whatever emphasis or
  // code marks surround it and with or without its stop. It stays ordinary text when it ends a
  // longer line, when another line follows it, or when it starts with a small letter.
  const Cas cas[] = {
      {"Tout est prêt.\nC'est fait", true},
      {"Tout est prêt.\r\n  _`C'est fait.`_  \r\n\r\n", true},
      {"Tout est prêt.\n***C'est fait.***", true},
      {"Tout est prêt. C'est fait.", false},
      {"C'est fait, sauf les tests.\nReste à voir.", false},
      {"Tout est prêt.\nc'est fait.", false},
  };
  for (const auto& c : cas) {
    const Lignes lignes = sans_couleur(c.reponse).lignes;
    EXPECT_EQ(lignes.back() == SIGNATURE_40, c.signee) << c.reponse;
    // With a signature the bottom border is the line before last, without one it is the last;
    // checking both places shows that the signature adds exactly one line after the frame.
    EXPECT_EQ(lignes[lignes.size() - (c.signee ? 2 : 1)], BAS_40) << c.reponse;
  }
  // Its last character stands under the bottom-right corner at every width.
  for (const int colonnes : {30, 100, 200}) {
    // The signature is padded on its left up to the full width, so having as many characters as
    // the border above it is enough to prove the alignment.
    const Lignes lignes = sans_couleur("ok\nC'est fait", colonnes).lignes;
    EXPECT_EQ(support::nb_caracteres(lignes.back()), support::nb_caracteres(lignes[lignes.size() - 2]))
        << colonnes;
  }
}

TEST(Rendu, LargeursDuCadre) {
  struct Cas {
    int colonnes;
    std::size_t interieur;
  };
  // The interior is the number of columns less 4, held between 40 and 88: 60 gives 56, 92 gives 88
  // and 200 still gives 88. At 30 columns the floor wins, and the frame is 44 wide, more than the
  // terminal.
  for (const Cas c : {Cas{30, 40}, Cas{44, 40}, Cas{60, 56}, Cas{92, 88}, Cas{100, 88}, Cas{200, 88}}) {
    EXPECT_EQ(largeur_interieure(c.colonnes), c.interieur) << c.colonnes;
    const std::string texte =
        "Un paragraphe assez long pour passer à la ligne quand le cadre est étroit, et même "
        "deux fois avec quarante colonnes.\n- une liste\n```\ncode\n```";
    // The 4 added to the interior are the two leading blanks and the two borders. The colour
    // sequences take no room on screen, so longueur_visible is used here and not the size in
    // bytes.
    for (const auto& ligne : en_couleur(texte, c.colonnes).lignes) {
      EXPECT_EQ(longueur_visible(ligne), c.interieur + 4) << c.colonnes << ": " << ligne;
    }
  }
  // No terminal (the tests' output is not one) and no COLUMNS: 100 columns.
  const VariableTemporaire colonnes("COLUMNS", std::nullopt);
  // Captured into a file so that the width cannot come from a real terminal. The 100 columns give
  // an interior of 88, hence the 92 characters expected for the top border.
  CaptureSortie fichier(CaptureSortie::Vers::fichier);
  const Lignes lignes = lignes_reponse("x");
  // Put back before the check, because GoogleTest prints its failures on standard output too.
  fichier.restaurer();
  EXPECT_EQ(support::nb_caracteres(lignes[0]), 92u);
}

TEST(Rendu, LignesParticulieres) {
  struct Cas {
    const char* nom;
    const char* ligne;
    const char* rendu;  // the framed content, without colours
  };
  // The borderline cases of line recognition. A heading needs one to six dièses followed by a
  // blank; "- - -" starts with a list marker, so only its first dash becomes a bullet; marks that
  // find no partner are printed as they were typed.
  const Cas cas[] = {
      {"numéro et parenthèse", "12) mot", "12) mot"},
      {"trois tirets espacés : un élément", "- - -", "▸ - -"},
      {"trois astérisques : un trait", "***", "────────────────────"},
      {"soulignés avec blancs : un trait", "  ___  ", "────────────────────"},
      {"dièse collé : un paragraphe", "#mot", "#mot"},
      {"sept dièses : un paragraphe", "####### x", "####### x"},
      {"titre de niveau 6", "###### petit", "petit"},
      {"lien : son texte seul", "voir [la doc](https://exemple.fr/doc)", "voir la doc"},
      {"astérisque seule", "a * b", "a * b"},
      {"marques dépareillées", "**gras `code [lien](", "**gras `code [lien]("},
      {"citation sans blanc", ">dit", "│ dit"},
      {"paragraphe rogné", "   texte   ", "texte"},
  };
  for (const auto& c : cas) {
    const Lignes lignes = sans_couleur(c.ligne).lignes;
    // Fatal on purpose: lignes[1] is read just below, and a case that wrapped or vanished would
    // make the comparison meaningless.
    ASSERT_EQ(lignes.size(), 3u) << c.nom;
    // The border is a character of several bytes, so its length is taken from a string rather than
    // written as a number.
    const std::string contenu = lignes[1].substr(std::string("  │ ").size());
    // The right border is cut off first, then the padding. Blanks at the end of the content are
    // therefore not compared.
    EXPECT_EQ(support::rogner_droite(contenu.substr(0, contenu.size() - std::string("│").size())), c.rendu)
        << c.nom;
  }
  // The link's label in accent, its target nowhere.
  const std::string lien = en_couleur("[la doc](https://exemple.fr/doc)").lignes[1];
  EXPECT_NE(lien.find(A + "la doc" + R), std::string::npos);
  // A fragment of the address is searched, so even a target that was cut or styled in pieces would
  // be noticed.
  EXPECT_EQ(lien.find("exemple"), std::string::npos);
}

TEST(Rendu, ListesEtCodeAuRetourALaLigne) {
  const Lignes lignes =
      sans_couleur("  - un élément de liste qui ne tient pas sur une seule ligne du cadre\n```\n" +
                   std::string(45, 'c') + "\n```")
          .lignes;
  // The indent, bullet and text take 37 of the 40 characters; " pas" would bring them to 41, so
  // the word goes down. The next row is aligned under the text of the item, not under its bullet.
  EXPECT_EQ(lignes[1], "  │   ▸ un élément de liste qui ne tient   │");
  EXPECT_EQ(lignes[2], "  │     pas sur une seule ligne du cadre   │");
  // Row 4, since the item takes rows 1 and 2 and "copier" row 3. The bar with its blanks and the
  // 45 letters make 48, so the border stands 8 characters too far right.
  EXPECT_EQ(lignes[4], "  │ ▌ " + std::string(45, 'c') + "│");  // one word: not broken, the border pushed out
}

TEST(Rendu, BlocsDeCode) {
  struct Cas {
    const char* nom;
    const char* reponse;
    // Each entry gives the row with "copier", the last code row and the source text; the rows are
    // indexes into rendu.lignes.
    std::vector<BlocCode> blocs;
  };
  // The long line has 43 characters and the bar with its blanks takes 3 more, so it is shown on
  // rows 2 and 3 while its source remains a single line. Blank lines inside a block take a row and
  // are kept in the source; a fence may be indented and followed by blanks.
  const Cas cas[] = {
      {"ouvert puis fermé aussitôt : pas de bloc", "avant\n```\n```\naprès", {}},
      {"jamais fermé : jusqu'à la fin", "x\n```sh\nls\n\npwd", {{2, 5, "ls\n\npwd"}}},
      {"deux blocs", "```\na\n```\ntexte\n   ```c++  \nb\nc\n```", {{1, 2, "a"}, {4, 6, "b\nc"}}},
      {"code long coupé en plusieurs lignes",
       "```\nabc def ghi jkl mno pqr stu vwx yz0 123 456\n```",
       {{1, 3, "abc def ghi jkl mno pqr stu vwx yz0 123 456"}}},
  };
  for (const auto& c : cas) {
    const Rendu rendu = sans_couleur(c.reponse);
    EXPECT_EQ(rendu.blocs, c.blocs) << c.nom;
    // Ties the recorded indexes to what is really displayed: a shift of one row would put them on
    // a border or on plain text.
    for (const auto& bloc : rendu.blocs) {
      EXPECT_NE(rendu.lignes[bloc.premiere].find("copier"), std::string::npos) << c.nom;
      EXPECT_NE(rendu.lignes[bloc.derniere].find("▌"), std::string::npos) << c.nom;
    }
  }
  EXPECT_EQ(sans_couleur("```c++\nx\n```").lignes[1], "  │ c++  ·  copier                         │");
  // The empty block still shows its "copier" row in the frame, although the first case above
  // expects no entry for it in blocs.
  EXPECT_EQ(sans_couleur("avant\n```\n```\naprès").lignes[2], "  │ copier                                 │");
}

TEST(Rendu, EntreesHostiles) {
  // Without any blank, this word cannot be wrapped at any width.
  const std::string mot_geant(10000, 'm');
  struct Cas {
    const char* nom;
    std::string reponse;
  };
  // Some literals are cut in two because a hexadecimal escape swallows every hexadecimal digit
  // after it: "\x9b2J" in one piece would be read with the 2 as part of the number. The explicit
  // length of 14 keeps the text that follows the NUL.
  const Cas cas[] = {
      {"séquences d'échappement",
       "a\x1b[2J\x1b[H\x1b]0;titre\x07 b\n\x1b[31mrouge\n```\n\x1b[1A\x1b[Kcode\n```"},
      {"contrôles", std::string("a\0b\x08\x0b\x0c\r\x7f c\xc2\x9b"
                                "2J",
                                14)},
      {"UTF-8 invalide", "\xff\xfe abc \xc3\x28 \xe2\x82"},
      {"mot géant", "début " + mot_geant + " fin\n- " + mot_geant + "\n> " + mot_geant + "\n# " + mot_geant},
      {"marques dépareillées", "**a *b `c [d](e **f*\n*\n**\n`\n[\n](\n)"},
      {"tabulations", "\tretrait\n-\titem\n```\n\tcode\t\n```"},
      {"largeurs doubles et nulles",
       "日本語のテキスト\ne\xcc\x81t\xc3\xa9 a\xe2\x80\x8b"
       "b\n👍👍"},
  };
  for (const auto& c : cas) {
    // Both brushes are needed: without colours any escape found comes from the reply, with colours
    // ours must be told apart from it.
    for (const bool couleurs : {false, true}) {
      const Rendu rendu = rendre_reponse(c.reponse, 60, Pinceau(couleurs));
      // Even the worst input gives a top border, at least one row and a bottom border.
      ASSERT_GE(rendu.lignes.size(), 3u) << c.nom;
      for (const auto& ligne : rendu.lignes) {
        // Once the colour sequences are removed, any escape left is one the reply brought in. The
        // set searched below is built with its length, 8, otherwise it would stop before its NUL.
        const std::string visible = console::sans_couleurs(ligne);
        // Only our own colour sequences: no escape, no control left from the model's text.
        EXPECT_EQ(visible.find_first_of(std::string("\x1b\r\b\x07\x0b\x0c\x7f\0", 8)), std::string::npos)
            << c.nom;
        // Repairing text that is already valid changes nothing, so equality means that no broken
        // byte reached the output.
        EXPECT_EQ(support::reparer_utf8(visible), visible) << c.nom;
        // Every line keeps the frame's width unless a word too long pushes its border out.
        if (visible.find(mot_geant) == std::string::npos &&
            visible.find("C'est fait.") == std::string::npos) {
          EXPECT_EQ(support::nb_caracteres(visible), 60u) << c.nom << ": " << visible;
        }
      }
    }
  }
  // The sequences go whole: dropping only the escape character would leave "[31m" in the text.
  EXPECT_EQ(sans_couleur("a\x1b[31mb\x1b[0m").lignes[1], "  │ ab                                     │");
}

TEST(Rendu, ErreurEtAuRevoir) {
  // Unset for the whole test, so that only the kind of output captured decides on colours.
  const VariableTemporaire no_color("NO_COLOR", std::nullopt);
  {
    CaptureSortie sortie(CaptureSortie::Vers::fichier);
    CaptureSortie erreurs(CaptureSortie::Vers::fichier, STDERR_FILENO);
    show_error("modèle absent", "ollama pull m");
    // Without a hint the arrow line is left out altogether, and the escape sequence in the message
    // is dropped.
    show_error("sans indice\x1b[2J");
    erreurs.restaurer();
    sortie.restaurer();
    EXPECT_EQ(erreurs.texte(),
              "\n  × Erreur\n    modèle absent\n    → ollama pull m\n\n\n  × Erreur\n    sans indice\n\n");
  }
  {
    // Colours follow standard output, even for lines written on standard error.
    CaptureSortie terminal(CaptureSortie::Vers::terminal);
    // Only standard error goes to a file here, while standard output remains a terminal. The two
    // captures are undone in reverse order.
    CaptureSortie erreurs(CaptureSortie::Vers::fichier, STDERR_FILENO);
    show_error("m", "h");
    erreurs.restaurer();
    terminal.restaurer();
    const std::string rouge(C::RED);
    // The opening line break lies inside the first coloured run, before the title.
    EXPECT_EQ(erreurs.texte(), rouge + B + "\n  × Erreur" + R + "\n" + rouge + "    m" + R + "\n" + A +
                                   "    → h" + R + "\n\n");
    EXPECT_EQ(terminal.texte(), "");
  }
  CaptureSortie terminal(CaptureSortie::Vers::terminal);
  show_farewell();
  terminal.restaurer();
  EXPECT_EQ(terminal.texte(), "\n" + I + T + "  À bientôt." + R + "\n" + std::string(C::DIM) +
                                  "  ─── Velquin ───" + R + "\n\n");
}

TEST(Rendu, AfficherUneReponse) {
  const VariableTemporaire no_color("NO_COLOR", "1");
  // A terminal of 50 columns gives an interior of 46. NO_COLOR keeps the text plain even though
  // the output is a terminal.
  CaptureSortie terminal(CaptureSortie::Vers::terminal, STDOUT_FILENO, 50);
  show_reply("Bonjour.");
  terminal.restaurer();
  // show_reply surrounds the frame with one empty line above and one below.
  EXPECT_EQ(terminal.texte(),
            "\n  ┌ Velquin ─────────────────────────────────────┐\n"
            "  │ Bonjour.                                     │\n"
            "  └──────────────────────────────────────────────┘\n\n");
}

}  // namespace
}  // namespace velquin::cli::console
