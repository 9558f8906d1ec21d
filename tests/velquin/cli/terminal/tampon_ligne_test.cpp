/*
 * Checks the line buffer's moves and deletions as pictures of the text before and after, with a
 * bar where the cursor stands. The first picture is turned into a buffer, the case's action
 * changes it, and the result is drawn back as a picture to compare. The cursor is a byte offset
 * while the edits go by whole characters, which the accented, combining and wide rows tell apart.
 */
#include "velquin/cli/terminal/tampon_ligne.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace velquin::cli::terminal {
namespace {

// "|" marks the insertion point, before and after the move.
TamponLigne tampon(std::string_view avec_curseur) {
  TamponLigne t;
  const std::size_t barre = avec_curseur.find('|');
  // The text must hold a bar, which is taken out here; its byte offset is where the cursor has to
  // end up.
  t.remplacer(std::string(avec_curseur.substr(0, barre)) + std::string(avec_curseur.substr(barre + 1)));
  t.debut();
  // For "日|本" the bar is at byte 3 and one step right gets there. The bound on i ends the loop
  // even if a step does not advance.
  for (std::size_t i = 0; t.curseur() < barre && i < avec_curseur.size(); ++i) t.droite();
  return t;
}

std::string montrer(const TamponLigne& t) {
  return t.texte().substr(0, t.curseur()) + "|" + t.texte().substr(t.curseur());
}

TEST(TamponLigne, MouvementsEtEffacements) {
  struct Cas {
    std::string nom, avant, apres;
    std::function<void(TamponLigne&)> action;
  };
  // Ctrl-W removes the blanks before the cursor, then the word up to the previous blank, slash
  // included. The count given to remplacer_avant is in characters: 1 covers the two bytes of "é".
  const std::vector<Cas> cas = {
      {"retour arrière d'un caractère accentué", "é|", "|", [](auto& t) { t.effacer_avant(); }},
      {"une lettre et sa marque combinante ensemble", "ae\xcc\x81|", "a|",
       [](auto& t) { t.effacer_avant(); }},
      {"gauche par-dessus un large", "日本|", "日|本", [](auto& t) { t.gauche(); }},
      {"droite par-dessus la marque", "|e\xcc\x81x", "e\xcc\x81|x", [](auto& t) { t.droite(); }},
      {"suppr sous le curseur", "a|bc", "a|c", [](auto& t) { t.effacer_apres(); }},
      {"suppr en fin ne fait rien", "abc|", "abc|", [](auto& t) { t.effacer_apres(); }},
      {"retour arrière au début ne fait rien", "|abc", "|abc", [](auto& t) { t.effacer_avant(); }},
      {"Ctrl-K", "ab|cd", "ab|", [](auto& t) { t.couper_fin(); }},
      {"Ctrl-U", "ab|cd", "|cd", [](auto& t) { t.couper_debut(); }},
      {"Ctrl-W mot et blancs", "ls src/ma  |x", "ls |x", [](auto& t) { t.effacer_mot(); }},
      {"Ctrl-W premier mot", "écrire|", "|", [](auto& t) { t.effacer_mot(); }},
      {"insertion au milieu", "a|c", "ab|c", [](auto& t) { t.inserer("b"); }},
      {"remplacement de caractères avant", "cd @sr|c", "cd @src/|c",
       [](auto& t) { t.remplacer_avant(3, "@src/"); }},
      {"remplacement avec accents", "ls é|", "ls école |", [](auto& t) { t.remplacer_avant(1, "école "); }},
  };
  for (const auto& c : cas) {
    TamponLigne t = tampon(c.avant);
    c.action(t);
    EXPECT_EQ(montrer(t), c.apres) << c.nom;
  }
}

}  // namespace
}  // namespace velquin::cli::terminal
