/*
 * Feeds terminal byte sequences to the key decoder and compares the events that come out. Each row
 * of the table is decoded twice, whole and one byte at a time, because a read may cut a sequence
 * anywhere. The second test covers input that stays incomplete: suivant returns nothing until more
 * bytes arrive, and forcer settles what is pending when they do not.
 */
#include "velquin/cli/terminal/touches.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velquin::cli::terminal {
namespace {

std::vector<Evenement> tout(Decodeur& decodeur) {
  // Stops at the first empty answer, which means either that nothing is left or that the decoder
  // holds an unfinished sequence; those bytes stay in it for the next call.
  std::vector<Evenement> evenements;
  while (auto evenement = decodeur.suivant()) evenements.push_back(*evenement);
  return evenements;
}

// Every event of `octets`, fed at once and then byte by byte: a sequence cut by the reads decodes the
// same.
std::pair<std::vector<Evenement>, std::vector<Evenement>> decoder(std::string_view octets) {
  Decodeur entier, morcele;
  entier.ajouter(octets);
  std::vector<Evenement> par_octet;
  for (char octet : octets) {
    morcele.ajouter(std::string_view(&octet, 1));
    // Draining after every byte makes the decoder face each possible cut, with only the start of a
    // sequence in hand.
    for (auto& evenement : tout(morcele)) par_octet.push_back(std::move(evenement));
  }
  return {tout(entier), par_octet};
}

Evenement e(Touche touche, std::string texte = {}, bool alt = false) {
  return {touche, std::move(texte), alt, {}};
}

// Rows and columns count from 0 here, while the terminal's report counts from 1 and gives the
// column first: "\x1b[<0;3;4M" is row 3, column 2.
Evenement souris(int bouton, int ligne, int colonne, bool relache = false) {
  return {Touche::souris, {}, false, {bouton, ligne, colonne, relache}};
}

TEST(Touches, SequencesDesTerminauxCourants) {
  struct Cas {
    std::string nom, octets;
    std::vector<Evenement> attendus;
  };
  // Outside a paste "\r\n" is two Enter keys; inside one, "\r\n", "\r" and "\n" each become a
  // single "\n". The Ctrl modifier of "\x1b[1;5C" is dropped, leaving a plain right arrow. After
  // "\x1b[M" three more bytes are swallowed, here " ab", so that only "yz" comes out as text.
  const std::vector<Cas> cas = {
      {"texte UTF-8", "aé€😀", {e(Touche::texte, "aé€😀")}},
      {"flèches CSI et SS3",
       "\x1b[A\x1b[B\x1bOC\x1bOD",
       {e(Touche::haut), e(Touche::bas), e(Touche::droite), e(Touche::gauche)}},
      {"début et fin, trois formes",
       "\x1b[H\x1b[1~\x1bOF\x1b[4~",
       {e(Touche::debut), e(Touche::debut), e(Touche::fin), e(Touche::fin)}},
      {"Suppr, Maj-Tab, Ctrl-flèche",
       "\x1b[3~\x1b[Z\x1b[1;5C",
       {e(Touche::suppr), e(Touche::tab_arriere), e(Touche::droite)}},
      {"contrôles",
       "\x01\x05\x0b\x15\x17\x03\x04",
       {e(Touche::controle, "a"), e(Touche::controle, "e"), e(Touche::controle, "k"),
        e(Touche::controle, "u"), e(Touche::controle, "w"), e(Touche::controle, "c"),
        e(Touche::controle, "d")}},
      {"Entrée, Tab, retour arrière",
       "\r\n\t\x7f\x08",
       {e(Touche::entree), e(Touche::entree), e(Touche::tab), e(Touche::retour_arriere),
        e(Touche::retour_arriere)}},
      {"Alt",
       "\x1b"
       "b\x1b\x7f",
       {e(Touche::texte, "b", true), e(Touche::retour_arriere, "", true)}},
      {"séquence inconnue avalée entière",
       "x\x1b[?1;2c\x1b[M abyz",
       {e(Touche::texte, "x"), e(Touche::inconnue), e(Touche::inconnue), e(Touche::texte, "yz")}},
      {"pages", "\x1b[5~\x1b[6~", {e(Touche::page_haut), e(Touche::page_bas)}},
      {"souris étendue : pression, glisser, relâche, molette",
       "\x1b[<0;3;4M\x1b[<32;5;4M\x1b[<0;5;4m\x1b[<64;1;1M\x1b[<65;80;24M",
       {souris(0, 3, 2), souris(32, 3, 4), souris(0, 3, 4, true), souris(64, 0, 0), souris(65, 23, 79)}},
      {"rapport de souris mal formé avalé",
       "\x1b[<0;3M\x1b[<1;2;3;4Mq",
       {e(Touche::inconnue), e(Touche::inconnue), e(Touche::texte, "q")}},
      {"collage multiligne d'un seul tenant",
       "\x1b[200~un\r\ndeux\rtrois\n\x1b[201~!",
       {e(Touche::collage, "un\ndeux\ntrois\n"), e(Touche::texte, "!")}},
      {"octets invalides",
       "a\xff"
       "b",
       {e(Touche::texte,
          "a\xef\xbf\xbd"
          "b")}},
  };
  for (const auto& c : cas) {
    const auto [entier, par_octet] = decoder(c.octets);
    // The whole read must match event for event, with text, Alt flag and mouse fields.
    EXPECT_EQ(entier, c.attendus) << c.nom;
    // Byte by byte, texts come in pieces; the keys are the same.
    std::string texte_entier, texte_morcele;
    std::vector<Touche> touches_entier, touches_morcele;
    for (const auto& evenement : entier) {
      // Text is joined and the other keys are listed apart, since "aé€😀" is one event when read
      // whole but arrives character by character in the other run.
      if (evenement.touche != Touche::texte)
        touches_entier.push_back(evenement.touche);
      else
        texte_entier += evenement.texte;
    }
    for (const auto& evenement : par_octet) {
      if (evenement.touche != Touche::texte)
        touches_morcele.push_back(evenement.touche);
      else
        texte_morcele += evenement.texte;
    }
    EXPECT_EQ(touches_morcele, touches_entier) << c.nom;
    EXPECT_EQ(texte_morcele, texte_entier) << c.nom;
  }
}

// A lone ESC waits for what may follow; once the reader gives up waiting it is the Escape key. A
// character cut by the read waits likewise, and becomes U+FFFD if its end never comes.
TEST(Touches, AttenteTrancheeParForcer) {
  Decodeur decodeur;
  decodeur.ajouter("\x1b");
  // ESC alone may be the start of an arrow or an Alt key, so no event is given yet.
  EXPECT_FALSE(decodeur.suivant());
  EXPECT_TRUE(decodeur.en_attente());
  EXPECT_EQ(decodeur.forcer(), e(Touche::echap));
  EXPECT_FALSE(decodeur.en_attente());

  // "\xe2\x82" is the first two of the three bytes of "€": the finished "é" comes out at once, and
  // "\xac" completes the rest.
  decodeur.ajouter("é\xe2\x82");
  EXPECT_EQ(decodeur.suivant(), e(Touche::texte, "é"));
  EXPECT_FALSE(decodeur.suivant());
  decodeur.ajouter("\xac");
  EXPECT_EQ(decodeur.suivant(), e(Touche::texte, "€"));
  decodeur.ajouter("\xe2\x82");
  // The two stranded bytes give one U+FFFD together, not one each.
  EXPECT_EQ(decodeur.forcer(), e(Touche::texte, "\xef\xbf\xbd"));

  decodeur.ajouter("\x1b[200~début");
  EXPECT_FALSE(decodeur.suivant());
  // A paste whose end marker never comes still yields the text received so far, and the decoder is
  // left with nothing pending.
  EXPECT_EQ(decodeur.forcer(), e(Touche::collage, "début"));
  EXPECT_FALSE(decodeur.en_attente());
}

}  // namespace
}  // namespace velquin::cli::terminal
