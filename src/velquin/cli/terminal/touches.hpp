#pragma once
// Keys as the terminal sends them, turned into events: UTF-8 text, the cursor and editing keys of
// the common encodings (CSI and SS3), control letters, Alt as an ESC prefix, bracketed paste and the
// extended mouse reports.
// A lone ESC cannot be told from the start of a sequence until the next bytes come or do not: the
// decoder says so (en_attente) and the reader decides after a short wait (forcer).
//
// Pure: no descriptor, no clock; one instance per input stream, one thread at a time.

#include <optional>
#include <string>
#include <string_view>

namespace velquin::cli::terminal {

enum class Touche {
  texte,    // printable characters in `texte`
  collage,  // a bracketed paste, its whole text (line breaks included) in `texte`
  entree,
  tab,
  tab_arriere,  // Shift-Tab
  retour_arriere,
  suppr,
  gauche,
  droite,
  haut,
  bas,
  debut,
  fin,
  echap,
  controle,  // Ctrl and the letter in `texte` ("a" for Ctrl-A)
  page_haut,
  page_bas,
  souris,    // an extended (SGR) mouse report, in `souris`
  inconnue,  // a sequence this editor has no use for, swallowed whole
};

// A mouse report: the button code as the terminal sends it (0 to 2 the buttons, +32 a move while held,
// 64 and 65 the wheel), the cell from 0, and whether the button was released.
struct Souris {
  int bouton = 0;
  int ligne = 0;
  int colonne = 0;
  bool relache = false;

  bool molette() const { return (bouton & 64) != 0; }
  bool mouvement() const { return (bouton & 32) != 0; }
  bool operator==(const Souris&) const = default;
};

struct Evenement {
  Touche touche = Touche::inconnue;
  std::string texte;
  bool alt = false;  // the key came after an ESC prefix
  Souris souris = {};

  bool operator==(const Evenement&) const = default;
};

class Decodeur {
 public:
  void ajouter(std::string_view octets) { tampon_.append(octets); }

  // The next whole event; nothing while the bytes received end in the middle of one.
  std::optional<Evenement> suivant();

  // Bytes are waiting that may still become a sequence (a lone ESC, a cut UTF-8 character).
  bool en_attente() const { return !tampon_.empty(); }

  // After the wait: what is pending taken as it stands (a lone ESC is the Escape key, an unfinished
  // character becomes U+FFFD, an unfinished paste keeps what came).
  std::optional<Evenement> forcer();

 private:
  std::optional<Evenement> echappement(bool force);
  std::optional<Evenement> csi(std::size_t debut, bool force);
  std::optional<Evenement> collage(bool force);
  std::optional<Evenement> texte(bool force);
  Evenement consommer(std::size_t n, Evenement evenement);

  std::string tampon_;
};

}  // namespace velquin::cli::terminal
