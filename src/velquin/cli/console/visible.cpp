/*
 * Turns arbitrary bytes into text whose hidden characters show as escapes, and turns that text
 * back. The writer walks the source one Unite at a time and lets echappee decide between a plain
 * copy and an escape. The reader and the cutter both step with lire_piece, so they agree on where
 * an escape ends. Both directions depend on each other: a form added to rendre_visible needs its
 * reading in lire_piece, and the test that doubles a backslash must cover it.
 */
#include "velquin/cli/console/visible.hpp"

#include <utf8proc.h>

#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::console {

namespace {

constexpr char BARRE = '\\';
constexpr char32_t REMPLACEMENT = 0xFFFD;
constexpr char32_t POINT_MAX = 0x10FFFF;
constexpr std::size_t CHIFFRES_POINT_MAX = 6;
constexpr std::string_view CHIFFRES = "0123456789abcdef";

// One character of the source: a code point of valid UTF-8, or one byte that is not part of any.
struct Unite {
  std::size_t longueur = 1;
  char32_t point = 0;
  bool invalide = false;
};

Unite lire_unite(std::string_view texte, std::size_t pos) {
  std::size_t suite = pos;
  const char32_t point = support::lire_point(texte, suite);
  // A real U+FFFD takes three bytes: one byte read as U+FFFD is a byte that is not UTF-8.
  return {suite - pos, point, point == REMPLACEMENT && suite - pos == 1};
}

// Shown as nothing, or moving the characters around it, by a terminal.
bool invisible(char32_t point) {
  // The C1 controls belong to category Cc, which the switch below does not list, so they are
  // tested here.
  if (point >= 0x80 && point <= 0x9F) return true;
  const auto* proprietes = utf8proc_get_property(static_cast<utf8proc_int32_t>(point));
  switch (proprietes->category) {
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CN:
      return true;
    default:
      return proprietes->ignorable != 0;
  }
}

// The invalid case comes first because such a byte carries the point U+FFFD, which by itself
// counts as a visible character.
bool echappee(const Unite& unite) {
  if (unite.invalide) return true;
  if (unite.point < 0x80) return (unite.point < 0x20 && unite.point != '\n') || unite.point == 0x7F;
  return invisible(unite.point);
}

// Highest digit first: 0x1b on two digits gives "1" (shift by 4), then "b" (shift by 0). Testing
// before decrementing lets the unsigned counter stop at zero without wrapping.
void ecrire_hexa(std::string& sortie, char32_t valeur, std::size_t chiffres) {
  for (std::size_t rang = chiffres; rang-- > 0;) sortie += CHIFFRES[(valeur >> (4 * rang)) & 0xF];
}

// Zero still counts as one digit; 0x200b is shifted to 0x200, 0x20 and 0x2 before reaching zero,
// hence four.
std::size_t nb_chiffres(char32_t valeur) {
  std::size_t chiffres = 1;
  while (valeur >>= 4) ++chiffres;
  return chiffres;
}

// Upper-case digits give -1, so "\x1B" is read as a plain backslash followed by text; the writer
// produces lower case.
int chiffre(char c) {
  const auto trouve = CHIFFRES.find(c);
  return trouve == std::string_view::npos ? -1 : static_cast<int>(trouve);
}

// One piece of a visible text at `pos`: its length in bytes, and what it reads as.
struct Piece {
  std::size_t longueur = 1;
  std::string lu;
};

// Needs pos < visible.size(). A malformed escape is no error: its backslash is consumed alone and
// the characters after it are read as ordinary pieces.
Piece lire_piece(std::string_view visible, std::size_t pos) {
  if (visible[pos] != BARRE) {
    std::size_t suite = pos;
    support::lire_point(visible, suite);
    return {suite - pos, std::string(visible.substr(pos, suite - pos))};
  }
  const std::string_view reste = visible.substr(pos + 1);
  if (reste.starts_with(BARRE)) return {2, std::string(1, BARRE)};
  if (reste.size() >= 3 && reste[0] == 'x' && chiffre(reste[1]) >= 0 && chiffre(reste[2]) >= 0)
    return {4, std::string(1, static_cast<char>(chiffre(reste[1]) * 16 + chiffre(reste[2])))};
  if (reste.starts_with("u{")) {
    char32_t point = 0;
    std::size_t chiffres = 0;
    // Stopping at six digits keeps the value within 24 bits; a seventh digit then stands where "}"
    // is expected and the escape is refused.
    while (2 + chiffres < reste.size() && chiffres < CHIFFRES_POINT_MAX && chiffre(reste[2 + chiffres]) >= 0)
      point = point * 16 + static_cast<char32_t>(chiffre(reste[2 + chiffres++]));
    const bool ferme = 2 + chiffres < reste.size() && reste[2 + chiffres] == '}';
    const bool scalaire = point <= POINT_MAX && (point < 0xD800 || point > 0xDFFF);
    if (chiffres > 0 && ferme && scalaire) {
      std::string lu;
      support::ajouter_point(lu, point);
      return {chiffres + 4, std::move(lu)};
    }
  }
  return {1, std::string(1, BARRE)};
}

}  // namespace

std::string rendre_visible(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  for (std::size_t pos = 0; pos < texte.size();) {
    const Unite unite = lire_unite(texte, pos);
    if (texte[pos] == BARRE) {
      const std::size_t suite = pos + 1;
      bool double_barre = false;
      if (suite < texte.size()) {
        const char c = texte[suite];
        // The last test looks one character ahead: a backslash before ESC, left single, would give
        // "\\x1b", which reads back as a backslash and the letters "x1b". Doubled, it gives
        // "\\\x1b" and both characters return.
        double_barre = c == BARRE || c == 'x' || c == 'u' || echappee(lire_unite(texte, suite));
      }
      sortie.append(double_barre ? 2 : 1, BARRE);
    } else if (!echappee(unite)) {
      sortie.append(texte.substr(pos, unite.longueur));
    } else if (unite.invalide || unite.point < 0x80) {
      sortie += "\\x";
      // Written from the source byte, since the point of an invalid unit is U+FFFD and no longer
      // tells which byte it was.
      ecrire_hexa(sortie, static_cast<unsigned char>(texte[pos]), 2);
    } else {
      sortie += "\\u{";
      ecrire_hexa(sortie, unite.point, nb_chiffres(unite.point));
      sortie += '}';
    }
    pos += unite.longueur;
  }
  return sortie;
}

std::string relire_visible(std::string_view visible) {
  std::string sortie;
  sortie.reserve(visible.size());
  for (std::size_t pos = 0; pos < visible.size();) {
    Piece piece = lire_piece(visible, pos);
    sortie += piece.lu;
    pos += piece.longueur;
  }
  return sortie;
}

std::string couper_visible(std::string_view visible, std::size_t maximum) {
  std::size_t pos = 0, montres = 0;
  while (pos < visible.size()) {
    const std::size_t longueur = lire_piece(visible, pos).longueur;
    // Counts the characters of the escape as shown, not what it reads as: with a maximum of 5,
    // "ab\x1b" stops after "ab", because 2 + 4 exceeds 5.
    const std::size_t caracteres = support::nb_caracteres(visible.substr(pos, longueur));
    if (montres + caracteres > maximum) break;
    montres += caracteres;
    pos += longueur;
  }
  return std::string(visible.substr(0, pos));
}

}  // namespace velquin::cli::console
