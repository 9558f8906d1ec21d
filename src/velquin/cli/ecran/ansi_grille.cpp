/*
 * Converts text carrying SGR colour sequences into styled writes on a grid. ecrire_ansi gathers
 * characters that share a style and a selection state into one run, and writes the run out
 * whenever either is about to change. The sequences themselves are cut out by sgr and folded into
 * the current style by appliquer_sgr. Two positions advance separately: the rank counts code
 * points and drives the selection, while the column is whatever the grid returns after each write.
 */
#include "velquin/cli/ecran/ansi_grille.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::ecran {

namespace {

using terminal::Couleur;
using terminal::Style;

// The 16 colours of a common terminal theme, for the rare line that uses them.
constexpr std::array<Couleur, 16> SEIZE = {{{0, 0, 0},
                                            {205, 49, 49},
                                            {13, 188, 121},
                                            {229, 229, 16},
                                            {36, 114, 200},
                                            {188, 63, 188},
                                            {17, 168, 205},
                                            {229, 229, 229},
                                            {102, 102, 102},
                                            {241, 76, 76},
                                            {35, 209, 139},
                                            {245, 245, 67},
                                            {59, 142, 234},
                                            {214, 112, 214},
                                            {41, 184, 219},
                                            {255, 255, 255}}};

// Three ranges: the table up to 15, a 6x6x6 cube from 16 to 231, then greys. For 208 the cube
// index is 192, whose base-6 digits 5, 2, 0 give the levels 255, 135, 0. The grey 255 gives 8 +
// 230 = 238. The caller clamps to 0..255, beyond which the grey formula would overflow a byte.
Couleur couleur_256(int n) {
  if (n < 16) return SEIZE[static_cast<std::size_t>(std::max(0, n))];
  if (n >= 232) {
    const auto gris = static_cast<std::uint8_t>(8 + 10 * (n - 232));
    return {gris, gris, gris};
  }
  const int cube = n - 16;
  const auto niveau = [](int v) { return static_cast<std::uint8_t>(v == 0 ? 0 : 55 + 40 * v); };
  return {niveau(cube / 36), niveau((cube / 6) % 6), niveau(cube % 6)};
}

// There is at least one value: an empty text gives {0}, so ESC "[m" acts as a reset. from_chars
// leaves the value untouched when it fails, so an empty field also reads as 0: "1;;3" gives 1, 0,
// 3.
std::vector<int> nombres(std::string_view parametres) {
  std::vector<int> valeurs;
  std::size_t debut = 0;
  while (true) {
    const std::size_t fin = std::min(parametres.find(';', debut), parametres.size());
    int valeur = 0;
    std::from_chars(parametres.data() + debut, parametres.data() + fin, valeur);
    valeurs.push_back(valeur);
    if (fin >= parametres.size()) return valeurs;
    debut = fin + 1;
  }
}

// "38;2;r;g;b" or "38;5;n" from valeurs[i]; the index of the last value used.
std::size_t couleur_etendue(const std::vector<int>& valeurs, std::size_t i, std::optional<Couleur>& cible) {
  // Clamped before narrowing, otherwise 256 would wrap to 0.
  const auto octet = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
  if (i + 1 < valeurs.size() && valeurs[i + 1] == 2 && i + 4 < valeurs.size()) {
    cible = Couleur{octet(valeurs[i + 2]), octet(valeurs[i + 3]), octet(valeurs[i + 4])};
    // The caller's loop then steps past this index: in "38;2;255;128;0;1" the result is 4, and the
    // next value read is the 1 for bold.
    return i + 4;
  }
  if (i + 1 < valeurs.size() && valeurs[i + 1] == 5 && i + 2 < valeurs.size()) {
    cible = couleur_256(std::clamp(valeurs[i + 2], 0, 255));
    return i + 2;
  }
  // An incomplete or unknown form leaves the colour as it was and ends the caller's loop, so that
  // its remaining numbers are not taken for separate attributes such as bold.
  return valeurs.size();
}

// The colour sequence at `pos`: its parameters and length; nothing when there is none.
std::optional<std::pair<std::string_view, std::size_t>> sgr(std::string_view texte, std::size_t pos) {
  if (texte[pos] != '\x1b' || pos + 1 >= texte.size() || texte[pos + 1] != '[') return std::nullopt;
  for (std::size_t i = pos + 2; i < texte.size(); ++i) {
    if (texte[i] == 'm') return std::pair{texte.substr(pos + 2, i - pos - 2), i + 1 - pos};
    if (texte[i] == '\n') break;
  }
  return std::nullopt;
}

}  // namespace

Style appliquer_sgr(Style style, std::string_view parametres) {
  const std::vector<int> valeurs = nombres(parametres);
  for (std::size_t i = 0; i < valeurs.size(); ++i) {
    const int v = valeurs[i];
    // A reset gives the default Style, not the base that ecrire_ansi started with.
    if (v == 0)
      style = {};
    else if (v == 1)
      style.gras = true;
    else if (v == 2)
      style.pale = true;
    else if (v == 3)
      style.italique = true;
    else if (v == 22)
      style.gras = style.pale = false;
    else if (v == 23)
      style.italique = false;
    else if (v == 38)
      i = couleur_etendue(valeurs, i, style.avant);
    else if (v == 48)
      i = couleur_etendue(valeurs, i, style.fond);
    else if (v == 39)
      style.avant.reset();
    else if (v == 49)
      style.fond.reset();
    else if (v >= 30 && v <= 37)
      style.avant = SEIZE[static_cast<std::size_t>(v - 30)];
    else if (v >= 90 && v <= 97)
      style.avant = SEIZE[static_cast<std::size_t>(v - 82)];  // the bright ones, after the eight plain
    else if (v >= 40 && v <= 47)
      style.fond = SEIZE[static_cast<std::size_t>(v - 40)];
  }
  return style;
}

int ecrire_ansi(terminal::Grille& grille, int ligne, std::string_view texte, int limite, const Style& base,
                std::optional<std::pair<int, int>> selection, const Style& surligne) {
  Style style = base;
  std::string morceau;
  bool morceau_choisi = false;
  int colonne = 0;
  int rang = 0;
  // Writes the pending run with the style and selection state in force while it was gathered, so
  // it must be called before either changes. An empty run leaves the column alone.
  const auto vider = [&] {
    if (morceau.empty()) return;
    colonne = grille.ecrire({ligne, colonne}, morceau,
                            morceau_choisi ? terminal::superposer(style, surligne) : style, limite);
    morceau.clear();
  };
  for (std::size_t pos = 0; pos < texte.size();) {
    // A sequence advances pos but not rang, which keeps selection indices counted on the plain
    // text.
    if (const auto sequence = sgr(texte, pos)) {
      vider();
      style = appliquer_sgr(style, sequence->first);
      pos += sequence->second;
      continue;
    }
    // The end is excluded: {2, 5} highlights ranks 2, 3 and 4.
    const bool choisi = selection && rang >= selection->first && rang < selection->second;
    if (choisi != morceau_choisi) {
      vider();
      morceau_choisi = choisi;
    }
    const std::size_t debut = pos;
    support::lire_point(texte, pos);
    if (texte[debut] == '\t')
      morceau.push_back(' ');
    else
      morceau.append(texte.substr(debut, pos - debut));
    ++rang;
  }
  // No change of style follows the last run, so it is written here.
  vider();
  return colonne;
}

}  // namespace velquin::cli::ecran
