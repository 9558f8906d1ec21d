/*
 * Decodes, repairs, measures and cuts UTF-8 text by code point, keeping no state between calls.
 * Both lire_point and the repair path rest on sequence_valide, but they step differently over bad
 * input: reparer_utf8 replaces a whole invalid subpart by one U+FFFD, lire_point goes one byte at
 * a time. Counting, trimming and lower-casing are loops over lire_point, which needs its position
 * to be inside the text. The two position functions decode nothing and only tell continuation
 * bytes from the others.
 */
#include "velquin/support/texte_unicode.hpp"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

namespace velquin::support {

namespace {

constexpr char32_t REMPLACEMENT = 0xFFFD;

bool continuation(unsigned char o) { return (o & 0xC0) == 0x80; }

// Length of a valid sequence starting at `pos`, or 0 with `consommes` set to the length of the
// maximal invalid subpart (at least 1), following the Unicode recommendation for U+FFFD.
std::size_t sequence_valide(std::string_view t, std::size_t pos, std::size_t& consommes) {
  const auto o = static_cast<unsigned char>(t[pos]);
  consommes = 1;
  if (o < 0x80) return 1;
  std::size_t longueur = 0;
  unsigned char bas = 0x80, haut = 0xBF;
  // C0 and C1 could only start overlong forms of ASCII, so they end in the last branch with stray
  // continuation bytes and F5 to FF.
  if (o >= 0xC2 && o <= 0xDF)
    longueur = 2;
  else if (o >= 0xE0 && o <= 0xEF) {
    longueur = 3;
    // Only the second byte has a narrower range: below A0 after E0 would be overlong, above 9F
    // after ED would be a surrogate.
    if (o == 0xE0) bas = 0xA0;
    if (o == 0xED) haut = 0x9F;
  } else if (o >= 0xF0 && o <= 0xF4) {
    longueur = 4;
    // F0 needs 90 or more to reach U+10000, and F4 stops at 8F because Unicode ends at U+10FFFF.
    if (o == 0xF0) bas = 0x90;
    if (o == 0xF4) haut = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < longueur; ++i) {
    if (pos + i >= t.size()) return 0;
    const auto suite = static_cast<unsigned char>(t[pos + i]);
    const bool ok = i == 1 ? (suite >= bas && suite <= haut) : continuation(suite);
    if (!ok) return 0;
    // The bytes accepted so far: E2 82 41 leaves 2 here and then returns 0, so the 41 is kept as
    // the start of the next sequence.
    consommes = i + 1;
  }
  return longueur;
}

}  // namespace

char32_t lire_point(std::string_view texte, std::size_t& pos) {
  std::size_t consommes = 1;
  const std::size_t longueur = sequence_valide(texte, pos, consommes);
  if (longueur == 0) {
    // Ignores consommes: a truncated E2 82 gives two U+FFFD here, but one in reparer_utf8.
    pos += 1;
    return REMPLACEMENT;
  }
  const auto o = static_cast<unsigned char>(texte[pos]);
  // The lead byte keeps its payload bits and each later byte adds six: C3 A9 gives 3, then (3 <<
  // 6) | 0x29 = 0xE9.
  char32_t c = longueur == 1 ? o : longueur == 2 ? (o & 0x1F) : longueur == 3 ? (o & 0x0F) : (o & 0x07);
  for (std::size_t i = 1; i < longueur; ++i)
    c = (c << 6) | (static_cast<unsigned char>(texte[pos + i]) & 0x3F);
  pos += longueur;
  return c;
}

// Picks the shortest form for the value and checks nothing else, so the caller must pass a real
// code point, neither a surrogate nor above 0x10FFFF.
void ajouter_point(std::string& sortie, char32_t c) {
  if (c < 0x80) {
    sortie += static_cast<char>(c);
  } else if (c < 0x800) {
    sortie += static_cast<char>(0xC0 | (c >> 6));
    sortie += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    sortie += static_cast<char>(0xE0 | (c >> 12));
    sortie += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    sortie += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    sortie += static_cast<char>(0xF0 | (c >> 18));
    sortie += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    sortie += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    sortie += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t longueur_valide(std::string_view octets) {
  std::size_t pos = 0;
  while (pos < octets.size()) {
    // Eight ASCII bytes at a time: command output and source files are mostly ASCII.
    while (pos + 8 <= octets.size()) {
      std::uint64_t huit;
      // A copy, because pos may have any alignment after a multi-byte sequence.
      std::memcpy(&huit, octets.data() + pos, 8);
      // A high bit set means a non-ASCII byte among the eight: one sequence is then checked below
      // before eight are tried again.
      if ((huit & 0x8080808080808080ull) != 0) break;
      pos += 8;
    }
    // sequence_valide reads its first byte unchecked, so the end has to be caught here.
    if (pos == octets.size()) break;
    std::size_t consommes = 1;
    const std::size_t longueur = sequence_valide(octets, pos, consommes);
    if (longueur == 0) return pos;
    pos += longueur;
  }
  return pos;
}

std::string reparer_utf8(std::string_view octets) {
  std::string sortie;
  // Only a first guess: a bad byte such as FF becomes the three bytes of U+FFFD.
  sortie.reserve(octets.size());
  while (true) {
    const std::size_t valide = longueur_valide(octets);
    sortie.append(octets.substr(0, valide));
    if (valide == octets.size()) return sortie;
    std::size_t consommes = 1;
    // Called again only for consommes, which is at least 1, so each turn shortens octets and the
    // loop ends.
    sequence_valide(octets, valide, consommes);
    ajouter_point(sortie, REMPLACEMENT);
    octets.remove_prefix(valide + consommes);
  }
}

void reparer_utf8_en_place(std::string& octets) {
  if (longueur_valide(octets) != octets.size()) octets = reparer_utf8(octets);
}

std::size_t position_apres(std::string_view texte, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t vus = 0; pos < texte.size(); ++pos) {
    // For "éa" and n = 1, the first byte of é raises vus to 1, its second is skipped, and the scan
    // stops at offset 2.
    if (!continuation(static_cast<unsigned char>(texte[pos])) && vus++ == n) break;
  }
  return pos;
}

std::size_t position_des_derniers(std::string_view texte, std::size_t n) {
  std::size_t pos = texte.size();
  for (std::size_t vus = 0; pos > 0 && vus < n;) {
    --pos;
    // Going backwards, a code point counts once its lead byte is reached, so pos never rests
    // inside a sequence of valid text.
    if (!continuation(static_cast<unsigned char>(texte[pos]))) ++vus;
  }
  return pos;
}

std::size_t nb_caracteres(std::string_view texte) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < texte.size(); ++n) lire_point(texte, pos);
  return n;
}

std::string premiers(std::string_view texte, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < texte.size(); ++i) lire_point(texte, pos);
  return std::string(texte.substr(0, pos));
}

std::string derniers(std::string_view texte, std::size_t n) {
  const std::size_t total = nb_caracteres(texte);
  if (n >= total) return std::string(texte);
  std::size_t pos = 0;
  for (std::size_t i = 0; i < total - n; ++i) lire_point(texte, pos);
  return std::string(texte.substr(pos));
}

std::string minuscules(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  for (std::size_t pos = 0; pos < texte.size();) {
    const char32_t c = lire_point(texte, pos);
    ajouter_point(sortie, c < 0x80
                              ? (c >= 'A' && c <= 'Z' ? c + 32 : c)
                              : static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
  }
  return sortie;
}

bool est_espace(char32_t c) {
  if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x85 || c == 0xA0) return true;
  if (c < 0x80) return false;
  // These two have categories of their own, which the space separator test below would miss.
  if (c == 0x2028 || c == 0x2029) return true;
  return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ZS;
}

std::string rogner_gauche(std::string_view texte) {
  std::size_t pos = 0;
  while (pos < texte.size()) {
    std::size_t suivant = pos;
    if (!est_espace(lire_point(texte, suivant))) break;
    pos = suivant;
  }
  return std::string(texte.substr(pos));
}

std::string rogner_droite(std::string_view texte) {
  std::size_t fin = 0;
  for (std::size_t pos = 0; pos < texte.size();) {
    // pos is already past the code point just read, so fin ends after the last one that is not a
    // space: 3 for "a b  ".
    if (!est_espace(lire_point(texte, pos))) fin = pos;
  }
  return std::string(texte.substr(0, fin));
}

std::string rogner(std::string_view texte) { return rogner_droite(rogner_gauche(texte)); }

bool est_blanc(std::string_view texte) { return rogner_gauche(texte).empty(); }

std::string repeter(std::string_view motif, std::size_t n) {
  std::string sortie;
  sortie.reserve(motif.size() * n);
  for (std::size_t i = 0; i < n; ++i) sortie.append(motif);
  return sortie;
}

std::string joindre(const std::vector<std::string>& morceaux, std::string_view separateur) {
  std::string joint;
  for (std::size_t i = 0; i < morceaux.size(); ++i) {
    if (i) joint += separateur;
    joint += morceaux[i];
  }
  return joint;
}

std::vector<std::string_view> couper_aux_sauts(std::string_view texte) {
  std::vector<std::string_view> morceaux;
  std::size_t debut = 0;
  for (std::size_t fin; (fin = texte.find('\n', debut)) != std::string_view::npos; debut = fin + 1)
    morceaux.push_back(texte.substr(debut, fin - debut));
  // After a final line feed debut equals the size, which substr accepts, giving the last empty
  // piece.
  morceaux.push_back(texte.substr(debut));
  return morceaux;
}

}  // namespace velquin::support
