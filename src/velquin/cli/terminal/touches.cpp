/*
 * Cuts a buffer of terminal input into key, text, paste and mouse events. suivant chooses by the
 * first byte: ESC leads to echappement, then perhaps csi and collage; another control byte goes to
 * controle; the rest goes to texte. A path either removes its bytes through consommer and returns
 * an event, or returns nothing and leaves the buffer as it was, so the same bytes are examined
 * again once more have arrived. forcer settles what suivant left waiting, for a caller that will
 * not wait for the rest.
 */
#include "velquin/cli/terminal/touches.hpp"

#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::terminal {

namespace {

constexpr char ESC = '\x1b';
constexpr std::string_view FIN_COLLAGE = "\x1b[201~";
constexpr std::size_t TAILLE_SOURIS_X10 = 3;  // the bytes after "ESC [ M"

bool est_controle(unsigned char octet) { return octet < 0x20 || octet == 0x7f; }

// The length of the UTF-8 sequence a lead byte opens; 1 for anything that cannot lead one.
std::size_t longueur_sequence(unsigned char premier) {
  // 0xC0, 0xC1 and bytes above 0xF4 never lead a valid sequence, so they count as 1 and are not
  // held back to wait for more.
  if (premier >= 0xF0 && premier <= 0xF4) return 4;
  if (premier >= 0xE0) return premier <= 0xEF ? 3 : 1;
  if (premier >= 0xC2) return 2;
  return 1;
}

// How many trailing bytes of `octets` begin a character that the next read may complete.
std::size_t suite_inachevee(std::string_view octets) {
  // A character has at most four bytes, so an unfinished one shows at most three.
  const std::size_t bornes = std::min<std::size_t>(octets.size(), 3);
  for (std::size_t recul = 1; recul <= bornes; ++recul) {
    const auto octet = static_cast<unsigned char>(octets[octets.size() - recul]);
    if ((octet & 0xC0) == 0x80) continue;
    // At the end E2 82, the lead byte is found at `recul` 2 and opens three bytes, so two are held
    // back. With E2 82 AC the length is no longer greater than `recul`, and nothing is.
    return longueur_sequence(octet) > recul ? recul : 0;
  }
  return 0;
}

// Pasted line breaks, whatever the sender's convention, become line feeds.
std::string normaliser_collage(std::string_view brut) {
  std::string texte;
  texte.reserve(brut.size());
  for (std::size_t i = 0; i < brut.size(); ++i) {
    // A CR followed by LF is dropped because the LF is copied on the next turn; a lone CR becomes
    // LF. "a\r\nb\rc" gives "a\nb\nc".
    if (brut[i] != '\r')
      texte.push_back(brut[i]);
    else if (i + 1 >= brut.size() || brut[i + 1] != '\n')
      texte.push_back('\n');
  }
  return support::reparer_utf8(texte);
}

Evenement touche(Touche t, std::string texte = {}) { return Evenement{t, std::move(texte), false, {}}; }

// "<b;x;y" and the final M (press, move) or m (release); anything malformed is swallowed.
Evenement souris(std::string_view parametres, char finale) {
  int valeurs[3] = {0, 0, 0};
  std::size_t rang = 0;
  for (std::size_t i = 1; i < parametres.size(); ++i) {
    const char c = parametres[i];
    if (c == ';') {
      if (++rang >= 3) return touche(Touche::inconnue);
    } else if (c >= '0' && c <= '9' && valeurs[rang] < 100000) {
      valeurs[rang] = valeurs[rang] * 10 + (c - '0');
    } else {
      return touche(Touche::inconnue);
    }
  }
  // Exactly three values are needed, and the coordinates count from 1.
  if (rang != 2 || valeurs[1] < 1 || valeurs[2] < 1) return touche(Touche::inconnue);
  Evenement evenement = touche(Touche::souris);
  // Row comes before column here, both counted from 0: "<0;5;3" gives row 2, column 4.
  evenement.souris = {valeurs[0], valeurs[2] - 1, valeurs[1] - 1, finale == 'm'};
  return evenement;
}

Evenement controle(unsigned char octet) {
  switch (octet) {
    case '\r':
    case '\n':
      return touche(Touche::entree);
    case '\t':
      return touche(Touche::tab);
    case 0x7f:
    case 0x08:
      return touche(Touche::retour_arriere);
    default:
      // Ctrl and a letter arrive as the letter's rank, so 3 becomes "c". Ctrl-H, I, J and M never
      // get here: their bytes were taken above as Backspace, Tab and Enter.
      if (octet >= 1 && octet <= 26)
        return touche(Touche::controle, std::string(1, static_cast<char>('a' + octet - 1)));
      return touche(Touche::inconnue);
  }
}

Evenement finale_tilde(std::string_view parametres) {
  // Whatever follows the first ';' is ignored, so "3;5" is still Delete.
  const std::string_view premier = parametres.substr(0, parametres.find(';'));
  if (premier == "1" || premier == "7") return touche(Touche::debut);
  if (premier == "4" || premier == "8") return touche(Touche::fin);
  if (premier == "3") return touche(Touche::suppr);
  if (premier == "5") return touche(Touche::page_haut);
  if (premier == "6") return touche(Touche::page_bas);
  return touche(Touche::inconnue);
}

Evenement finale(char lettre, std::string_view parametres) {
  switch (lettre) {
    case 'A':
      return touche(Touche::haut);
    case 'B':
      return touche(Touche::bas);
    case 'C':
      return touche(Touche::droite);
    case 'D':
      return touche(Touche::gauche);
    case 'H':
      return touche(Touche::debut);
    case 'F':
      return touche(Touche::fin);
    case 'Z':
      return touche(Touche::tab_arriere);
    case '~':
      return finale_tilde(parametres);
    default:
      return touche(Touche::inconnue);
  }
}

}  // namespace

// The event is complete before the erase, which matters because callers build it from views into
// tampon_.
Evenement Decodeur::consommer(std::size_t n, Evenement evenement) {
  tampon_.erase(0, n);
  return evenement;
}

std::optional<Evenement> Decodeur::suivant() {
  if (tampon_.empty()) return std::nullopt;
  const auto premier = static_cast<unsigned char>(tampon_[0]);
  if (premier == static_cast<unsigned char>(ESC)) return echappement(false);
  if (est_controle(premier)) return consommer(1, controle(premier));
  return texte(false);
}

std::optional<Evenement> Decodeur::forcer() {
  // A complete event goes out unforced. A control byte always yields one, so only an escape
  // sequence or text can remain below.
  if (auto evenement = suivant()) return evenement;
  if (tampon_.empty()) return std::nullopt;
  if (tampon_[0] == ESC) return echappement(true);
  return texte(true);
}

std::optional<Evenement> Decodeur::echappement(bool force) {
  // A lone ESC may be the Escape key or the start of a sequence; only `force` decides for the key.
  if (tampon_.size() == 1) return force ? std::optional(consommer(1, touche(Touche::echap))) : std::nullopt;
  const auto second = static_cast<unsigned char>(tampon_[1]);
  if (second == '[') return csi(2, force);
  if (second == 'O') {
    if (tampon_.size() < 3)
      return force ? std::optional(consommer(2, touche(Touche::inconnue))) : std::nullopt;
    return consommer(3, finale(tampon_[2], {}));
  }
  // Alt and a key: the terminal sends ESC first. A character beyond ASCII after ESC is taken as
  // Escape then that character.
  if (second == static_cast<unsigned char>(ESC) || second >= 0x80) return consommer(1, touche(Touche::echap));
  // ESC then "b" gives the text "b" with `alt` set; ESC then 0x7f gives Backspace with `alt`.
  Evenement evenement =
      est_controle(second) ? controle(second) : touche(Touche::texte, std::string(1, tampon_[1]));
  evenement.alt = true;
  return consommer(2, std::move(evenement));
}

std::optional<Evenement> Decodeur::csi(std::size_t debut, bool force) {
  std::size_t i = debut;
  while (i < tampon_.size()) {
    const auto octet = static_cast<unsigned char>(tampon_[i]);
    // This is the final byte, and `i` stays on it. In "ESC [ 1 ; 5 C" the parameters are "1;5" and
    // the final byte C gives the right arrow.
    if (octet >= 0x40 && octet <= 0x7e) break;
    // Not a sequence after all: what came so far goes, the rest is read anew.
    if (octet < 0x20 || octet > 0x3f) return consommer(i, touche(Touche::inconnue));
    ++i;
  }
  if (i == tampon_.size())
    return force ? std::optional(consommer(i, touche(Touche::inconnue))) : std::nullopt;
  const std::string_view parametres = std::string_view(tampon_).substr(debut, i - debut);
  if (parametres == "200" && tampon_[i] == '~') return collage(force);
  if (parametres.starts_with('<') && (tampon_[i] == 'M' || tampon_[i] == 'm'))
    return consommer(i + 1, souris(parametres, tampon_[i]));
  if (parametres.empty() && tampon_[i] == 'M') {
    // The three bytes after M belong to the mouse report and would otherwise be read as typed
    // keys. When forced, the end is capped at what the buffer holds.
    const std::size_t fin = i + 1 + TAILLE_SOURIS_X10;
    if (tampon_.size() < fin && !force) return std::nullopt;
    return consommer(std::min(fin, tampon_.size()), touche(Touche::inconnue));
  }
  return consommer(i + 1, finale(tampon_[i], parametres));
}

std::optional<Evenement> Decodeur::collage(bool force) {
  constexpr std::size_t DEBUT = 6;  // "ESC [ 2 0 0 ~"
  // Nothing between the two markers is decoded as keys, so a line break or an escape sequence
  // inside a paste stays part of its text.
  const std::size_t fin = tampon_.find(FIN_COLLAGE, DEBUT);
  if (fin == std::string::npos) {
    if (!force) return std::nullopt;
    return consommer(tampon_.size(), touche(Touche::collage, normaliser_collage(tampon_.substr(DEBUT))));
  }
  return consommer(fin + FIN_COLLAGE.size(),
                   touche(Touche::collage, normaliser_collage(tampon_.substr(DEBUT, fin - DEBUT))));
}

std::optional<Evenement> Decodeur::texte(bool force) {
  std::size_t fin = 0;
  while (fin < tampon_.size() && !est_controle(static_cast<unsigned char>(tampon_[fin]))) ++fin;
  // The run stops at the first control byte: "ab\r" gives the text "ab", and the next call gives
  // Enter.
  const std::string_view suite = std::string_view(tampon_).substr(0, fin);
  const std::size_t retenu = force ? 0 : suite_inachevee(suite);
  // Everything in the run is an unfinished character, so there is no text to give yet. When
  // forced, `retenu` is 0 and the incomplete bytes go through reparer_utf8.
  if (retenu == fin) return std::nullopt;
  std::string lu = support::reparer_utf8(suite.substr(0, fin - retenu));
  return consommer(fin - retenu, touche(Touche::texte, std::move(lu)));
}

}  // namespace velquin::cli::terminal
