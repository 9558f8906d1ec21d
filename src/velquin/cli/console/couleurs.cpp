/*
 * Decides whether colour may be written, measures text that already carries colour sequences, and
 * produces the gradient. The measuring functions share sequence_couleur, which recognises one
 * sequence at a byte position so that it can be skipped; this keeps lengths and widths the same
 * for painted and plain text. degrade walks the text by code point and gets each colour from
 * couleur_teinte.
 */
#include "velquin/cli/console/couleurs.hpp"

#include <cmath>
#include <cstdlib>

#include "velquin/support/terminal.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::console {

namespace {

// Length of the colour sequence at `pos`, or 0 when none starts there.
std::size_t sequence_couleur(std::string_view texte, std::size_t pos) {
  // `pos` must lie inside the text, since texte[pos] is read before any bounds check.
  if (texte[pos] != '\x1b' || pos + 1 >= texte.size() || texte[pos + 1] != '[') return 0;
  std::size_t fin = pos + 2;
  while (fin < texte.size() && ((texte[fin] >= '0' && texte[fin] <= '9') || texte[fin] == ';')) ++fin;
  // Only a final "m" counts: "\x1b[0m" gives 4, while "\x1b[2J" or a sequence cut off by the end
  // of the text gives 0 and is then treated as ordinary characters.
  return fin < texte.size() && texte[fin] == 'm' ? fin + 1 - pos : 0;
}

// Calls `point` for each code point outside the colour sequences.
template <class Fonction>
void pour_chaque_point_visible(std::string_view texte, Fonction point) {
  for (std::size_t pos = 0; pos < texte.size();) {
    if (const std::size_t n = sequence_couleur(texte, pos)) {
      pos += n;
      continue;
    }
    // lire_point moves `pos` past the code point it reads; the loop has no other step forward.
    point(support::lire_point(texte, pos));
  }
}

struct Rgb {
  int r, g, b;
};

// HSV to RGB with saturation 0.85 and value 1, each channel scaled to 255 and truncated.
Rgb couleur_teinte(double teinte) {
  constexpr double saturation = 0.85;
  const double secteur = teinte * 6.0;
  // The remainder folds a hue of exactly 1.0 back onto sector 0. For example, hue 0.08 falls in
  // sector 0 with f = 0.48 and t = 0.558, which gives 255, 142, 38.
  const int i = static_cast<int>(secteur) % 6;
  const double f = secteur - std::floor(secteur);
  const double p = 1.0 - saturation;
  const double q = 1.0 - saturation * f;
  const double t = 1.0 - saturation * (1.0 - f);
  double r = 1, g = 1, b = 1;
  switch (i) {
    case 0:
      r = 1, g = t, b = p;
      break;
    case 1:
      r = q, g = 1, b = p;
      break;
    case 2:
      r = p, g = 1, b = t;
      break;
    case 3:
      r = p, g = q, b = 1;
      break;
    case 4:
      r = t, g = p, b = 1;
      break;
    default:
      r = 1, g = p, b = q;
      break;
  }
  return {static_cast<int>(r * 255), static_cast<int>(g * 255), static_cast<int>(b * 255)};
}

}  // namespace

bool colors_enabled() {
  const char* no_color = std::getenv("NO_COLOR");
  return support::sortie_est_terminal() && (no_color == nullptr || *no_color == '\0');
}

std::string sans_couleurs(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  for (std::size_t pos = 0; pos < texte.size();) {
    if (const std::size_t n = sequence_couleur(texte, pos)) {
      pos += n;
      continue;
    }
    sortie.push_back(texte[pos++]);
  }
  return sortie;
}

std::size_t longueur_visible(std::string_view texte) {
  // Counted on the bytes, for speed: every byte that does not continue a sequence starts a code point.
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < texte.size();) {
    if (const std::size_t sequence = sequence_couleur(texte, pos)) {
      pos += sequence;
      continue;
    }
    // UTF-8 continuation bytes have the form 10xxxxxx, so "é" (C3 A9) adds 1 for its first byte
    // and 0 for its second.
    n += (static_cast<unsigned char>(texte[pos++]) & 0xC0) != 0x80;
  }
  return n;
}

std::size_t largeur_visible(std::string_view texte) {
  std::size_t n = 0;
  pour_chaque_point_visible(
      texte, [&](char32_t c) { n += static_cast<std::size_t>(support::largeur_affichage(c)); });
  return n;
}

// Expects text without colour sequences: they are not skipped here, and a colour inserted between
// their characters would break them.
std::string degrade(std::string_view texte, double phase) {
  std::string sortie;
  std::size_t i = 0;
  for (std::size_t pos = 0; pos < texte.size(); ++i) {
    const std::size_t debut = pos;
    support::lire_point(texte, pos);
    double teinte = phase + 0.08 * static_cast<double>(i);
    // Keeps the fractional part, also for a negative phase: 1.03 becomes 0.03 and -0.25 becomes
    // 0.75.
    teinte -= std::floor(teinte);
    const Rgb c = couleur_teinte(teinte);
    sortie +=
        "\x1b[38;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b) + "m";
    sortie.append(texte.substr(debut, pos - debut));
  }
  // One RESET at the end is enough, because each foreground colour replaces the one before it.
  // Empty text still yields this RESET.
  sortie.append(Colors::RESET);
  return sortie;
}

}  // namespace velquin::cli::console
