/*
 * Turns styles and colours into SGR escape sequences. A Style is looked up in the sheet by class
 * name or made by laying one over another; sequence_style then writes it whole, while
 * sequence_transition writes the difference between two styles. Both send colours through couleur,
 * which goes to indice_256 when the terminal has only the palette. The mode is passed in by the
 * caller, and no state is kept between calls.
 */
#include "velquin/cli/terminal/apparence.hpp"

#include <cstdlib>

namespace velquin::cli::terminal {

namespace {

int chiffre_hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int distance(Couleur a, int r, int g, int b) {
  return (a.r - r) * (a.r - r) + (a.g - g) * (a.g - g) + (a.b - b) * (a.b - b);
}

// The cube's levels are 0, 95, 135, 175, 215, 255.
int niveau_cube(int valeur) { return valeur < 48 ? 0 : valeur < 115 ? 1 : (valeur - 35) / 40; }
// Level 0 breaks the step of 40, hence its own case: level 1 gives 95 and level 5 gives 255.
// niveau_cube cuts halfway between levels, so 154 falls to level 2 (135) and 155 rises to level 3
// (175).
int valeur_cube(int niveau) { return niveau == 0 ? 0 : 55 + 40 * niveau; }

// The leading ";" lets the result follow other parameters. Red as a foreground gives
// ";38;2;255;0;0", or ";38;5;196" in the palette. ModeCouleur::aucune must be handled before
// calling, as it would come out as 24-bit.
std::string couleur(const Couleur& c, bool fond, ModeCouleur mode) {
  const std::string plan = fond ? "4" : "3";
  if (mode == ModeCouleur::palette_256) return ";" + plan + "8;5;" + std::to_string(indice_256(c));
  return ";" + plan + "8;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
}

}  // namespace

std::optional<Couleur> lire_couleur(std::string_view texte) {
  if (texte.size() != 7 || texte[0] != '#') return std::nullopt;
  std::uint8_t composantes[3];
  for (int i = 0; i < 3; ++i) {
    const int fort = chiffre_hexa(texte[1 + 2 * i]), faible = chiffre_hexa(texte[2 + 2 * i]);
    if (fort < 0 || faible < 0) return std::nullopt;
    composantes[i] = static_cast<std::uint8_t>(fort * 16 + faible);
  }
  return Couleur{composantes[0], composantes[1], composantes[2]};
}

Style superposer(const Style& base, const Style& dessus) {
  // Attributes only add up: `dessus` can make bold text italic but cannot take the bold away.
  return Style{dessus.avant ? dessus.avant : base.avant, dessus.fond ? dessus.fond : base.fond,
               base.gras || dessus.gras, base.italique || dessus.italique, base.pale || dessus.pale};
}

Style FeuilleStyle::style(std::string_view nom) const {
  const auto trouve = classes_.find(nom);
  return trouve == classes_.end() ? Style{} : trouve->second;
}

ModeCouleur mode_couleur_du_terminal() {
  const char* sans = std::getenv("NO_COLOR");
  if (sans != nullptr && *sans != '\0') return ModeCouleur::aucune;
  const char* annonce = std::getenv("COLORTERM");
  // A string_view must not be built from a null pointer, so an unset variable becomes an empty
  // text.
  const std::string_view valeur = annonce == nullptr ? "" : annonce;
  return valeur == "truecolor" || valeur == "24bit" ? ModeCouleur::vraie : ModeCouleur::palette_256;
}

std::string sequence_style(const Style& style, ModeCouleur mode) {
  if (mode == ModeCouleur::aucune) return {};
  // The leading 0 clears what was set before, so the result does not depend on the terminal's
  // current style.
  std::string sequence = "\x1b[0";
  if (style.gras) sequence += ";1";
  if (style.italique) sequence += ";3";
  if (style.pale) sequence += ";2";
  if (style.avant) sequence += couleur(*style.avant, false, mode);
  if (style.fond) sequence += couleur(*style.fond, true, mode);
  return sequence + "m";
}

std::string sequence_transition(const Style& avant, const Style& apres, ModeCouleur mode) {
  if (mode == ModeCouleur::aucune || avant == apres) return {};
  std::string sequence = "\x1b[";
  // SGR 22 ends both bold and faint: one that stays is set again after it.
  if ((avant.gras && !apres.gras) || (avant.pale && !apres.pale)) {
    sequence += ";22";
    if (apres.gras) sequence += ";1";
    if (apres.pale) sequence += ";2";
  } else {
    if (apres.gras && !avant.gras) sequence += ";1";
    if (apres.pale && !avant.pale) sequence += ";2";
  }
  if (apres.italique != avant.italique) sequence += apres.italique ? ";3" : ";23";
  if (apres.avant != avant.avant) sequence += apres.avant ? couleur(*apres.avant, false, mode) : ";39";
  if (apres.fond != avant.fond) sequence += apres.fond ? couleur(*apres.fond, true, mode) : ";49";
  // The styles differ here, so at least one parameter was added and index 2, just after ESC and
  // "[", holds its ";".
  sequence.erase(2, 1);  // the separator before the first parameter
  sequence += "m";
  // Going from bold, italic and coloured to plain takes "22;23;39" as a difference but only "0" as
  // a full sequence. On equal lengths the difference is kept.
  std::string complete = sequence_style(apres, mode);
  return complete.size() < sequence.size() ? complete : sequence;
}

int indice_256(Couleur c) {
  const int r = niveau_cube(c.r), g = niveau_cube(c.g), b = niveau_cube(c.b);
  const int cube = 16 + 36 * r + 6 * g + b;
  const int moyenne = (c.r + c.g + c.b) / 3;
  // The ramp runs from 8 to 238 in steps of 10, so the index is held within 0 to 23. For (128,
  // 128, 128) it is 12, an exact match, while the cube offers 135: the result is 244. On a tie the
  // cube wins.
  const int gris = moyenne > 238 ? 23 : moyenne < 8 ? 0 : (moyenne - 8) / 10;
  const int valeur_gris = 8 + 10 * gris;
  const bool gris_plus_proche = distance(c, valeur_gris, valeur_gris, valeur_gris) <
                                distance(c, valeur_cube(r), valeur_cube(g), valeur_cube(b));
  return gris_plus_proche ? 232 + gris : cube;
}

}  // namespace velquin::cli::terminal
