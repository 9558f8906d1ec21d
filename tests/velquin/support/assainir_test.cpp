// Text from outside loses whatever could drive the terminal, and nothing else.
#include "velquin/support/assainir.hpp"

#include <gtest/gtest.h>

namespace velquin::support {
namespace {

TEST(Assainir, RetireSequencesEtControles) {
  struct Cas {
    const char* nom;
    std::string entree;
    std::string sortie;
  };
  const Cas cas[] = {
      {"texte ordinaire", "Bonjour, « monde » — 日本 ☃\ttab\nligne",
       "Bonjour, « monde » — 日本 ☃\ttab\nligne"},
      {"couleur", "a\x1b[31mrouge\x1b[0mb", "arougeb"},
      {"curseur et effacement", "\x1b[2J\x1b[H\x1b[10;5Hx\x1b[?25l\x1b[K", "x"},
      {"titre de fenêtre (BEL)",
       "a\x1b]0;pirate\x07"
       "b",
       "ab"},
      {"presse-papiers (ST)", "a\x1b]52;c;ZXZpbA==\x1b\\b", "ab"},
      {"chaîne jamais fermée : s'arrête à la fin de la ligne", "a\x1b]0;titre\nsuite", "a\nsuite"},
      {"DCS", "a\x1bPq#0;2;0;0;0\x1b\\b", "ab"},
      {"échappements courts",
       "a\x1b"
       "cb\x1b"
       "7c\x1b(Bd",
       "abcd"},
      {"ESC en fin de texte", "a\x1b", "a"},
      // The byte after intermediates may start a character: it is no final byte, and stays whole.
      {"intermédiaires sans octet final",
       "a\x1b-\xc3\xa9\x1b(\xc1"
       "b",
       "a\xc3\xa9\xef\xbf\xbd"
       "b"},
      {"CSI sans fin", "a\x1b[12;", "a"},
      {"retours chariot", "un\r\ndeux\rtrois", "un\ndeuxtrois"},
      {"autres C0 et DEL",
       std::string("a\0b\x07\x08\x0b\x0c\x7f"
                   "c",
                   9),
       "abc"},
      {"C1 encodés en UTF-8",
       "a\xc2\x9b"
       "31mb\xc2\x85",
       "a31mb"},
      {"UTF-8 invalide", "a\xff\xc3(b", "a\xef\xbf\xbd\xef\xbf\xbd(b"},
      {"vide", "", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(support::assainir(c.entree), c.sortie) << c.nom;
}

}  // namespace
}  // namespace velquin::support
