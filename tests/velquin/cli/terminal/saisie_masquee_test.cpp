#include "velquin/cli/terminal/saisie_masquee.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velquin::cli::terminal {
namespace {

// The keys of a masked entry as the terminal sends them, through the decoder. The typing keys are
// also driven through the line-mode prompt (saisie_test) and the full screen (ecran_test); these rows
// hold what neither shows: what a paste or a hostile byte leaves in the secret.
TEST(SaisieMasquee, CaracteresGardes) {
  struct Cas {
    std::string nom, octets;
    Issue issue;
    std::string texte;
    std::size_t taille;
  };
  const std::vector<Cas> cas = {
      {"collage sur deux lignes", "\x1b[200~ab\r\ncd\x1b[201~\r", Issue::valider, "abcd", 4},
      {"collage avec tabulation et échappement", "\x1b[200~a\tb\x1b\x7f\x1b[201~\r", Issue::valider, "ab", 2},
      {"contrôle C1",
       "a\xc2\x9b"
       "2Jb\r",
       Issue::valider, "a2Jb", 4},
      {"octet invalide",
       "a\xff"
       "b\r",
       Issue::valider,
       "a\xef\xbf\xbd"
       "b",
       3},
      {"accents comptés par caractère", "été\x7f\r", Issue::valider, "ét", 2},
      {"Ctrl-D sur une entrée non vide", "x\x04", Issue::continuer, "x", 1},
      {"Ctrl-C", "x\x03", Issue::interruption, "x", 1},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    Decodeur decodeur;
    decodeur.ajouter(c.octets);
    SaisieMasquee saisie;
    Issue issue = Issue::continuer;
    while (issue == Issue::continuer) {
      auto evenement = decodeur.suivant();
      if (!evenement) evenement = decodeur.forcer();
      if (!evenement) break;
      issue = saisie.traiter(*evenement);
    }
    EXPECT_EQ(issue, c.issue);
    EXPECT_EQ(saisie.texte(), c.texte);
    EXPECT_EQ(saisie.taille(), c.taille);
  }
}

}  // namespace
}  // namespace velquin::cli::terminal
