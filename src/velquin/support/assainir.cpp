#include "velquin/support/assainir.hpp"

#include "velquin/support/terminal.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::support {

namespace {

constexpr char ESC = '\x1b';
constexpr char BEL = '\x07';

bool controle(char32_t c) { return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F); }

// Position after the control sequence that begins with `introducteur` at `pos` (just after ESC).
std::size_t fin_csi(std::string_view t, std::size_t pos) {
  // Parameters and intermediates, then one final byte in 0x40..0x7E.
  while (pos < t.size() && t[pos] >= 0x20 && t[pos] <= 0x3F) ++pos;
  return pos < t.size() && t[pos] >= 0x40 && t[pos] <= 0x7E ? pos + 1 : pos;
}

// Position after a string sequence (OSC, DCS, SOS, PM, APC) ended by BEL or ESC "\". One left open
// stops at the end of its line, so that it cannot swallow the rest of an answer.
std::size_t fin_chaine(std::string_view t, std::size_t pos) {
  for (; pos < t.size(); ++pos) {
    if (t[pos] == BEL) return pos + 1;
    if (t[pos] == '\n') return pos;
    if (t[pos] == ESC) return pos + 1 < t.size() && t[pos + 1] == '\\' ? pos + 2 : pos;
  }
  return pos;
}

// Position after the escape sequence whose ESC is at `pos`.
std::size_t fin_echappement(std::string_view t, std::size_t pos) {
  const std::size_t suite = pos + 1;
  if (suite >= t.size()) return suite;
  switch (t[suite]) {
    case '[':
      return fin_csi(t, suite + 1);
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
      return fin_chaine(t, suite + 1);
    default:
      break;
  }
  // Two-character escapes (ESC c, ESC 7, ESC ( B...): the introducer, its intermediates and its final
  // byte go. What is no final byte stays, so that a character after them is never cut in two.
  std::size_t fin = suite;
  while (fin < t.size() && t[fin] >= 0x20 && t[fin] <= 0x2F) ++fin;  // intermediates
  return fin < t.size() && t[fin] >= 0x30 && t[fin] <= 0x7E ? fin + 1 : fin;
}

// Whether the text holds anything to remove or repair: a C0 control other than tab and line feed,
// DEL, a C1 control (U+0080..U+009F, encoded C2 80..C2 9F) or invalid UTF-8. Most texts hold none.
bool a_nettoyer(std::string_view t) {
  for (std::size_t pos = 0; pos < t.size();) {
    const auto octet = static_cast<unsigned char>(t[pos]);
    if (octet < 0x80) {
      if ((octet < 0x20 && octet != '\t' && octet != '\n') || octet == 0x7F) return true;
      ++pos;
      continue;
    }
    const std::size_t debut = pos;
    const char32_t c = support::lire_point(t, pos);
    if ((c == 0xFFFD && pos - debut == 1) || (c >= 0x80 && c <= 0x9F)) return true;
  }
  return false;
}

}  // namespace

std::string assainir(std::string_view texte) {
  // Most texts are plain: a quick look spares them the copy through the decoder.
  if (!a_nettoyer(texte)) return std::string(texte);
  const std::string valide = support::reparer_utf8(texte);
  const std::string_view t = valide;
  std::string sortie;
  sortie.reserve(t.size());
  for (std::size_t pos = 0; pos < t.size();) {
    if (t[pos] == ESC) {
      pos = fin_echappement(t, pos);
      continue;
    }
    const std::size_t debut = pos;
    if (!controle(support::lire_point(t, pos))) sortie.append(t.substr(debut, pos - debut));
  }
  return sortie;
}

std::string assainir_si_terminal(std::string_view texte, bool erreur) {
  const bool terminal = erreur ? support::erreur_est_terminal() : support::sortie_est_terminal();
  return terminal ? assainir(texte) : std::string(texte);
}

}  // namespace velquin::support
