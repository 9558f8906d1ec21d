#pragma once
// An answer typed at the terminal: a line echoed through the line editor, or a password masked with
// stars; read plainly, byte by byte, when the terminal cannot be driven.
//
// Threads: the thread that owns the terminal.

#include <string>
#include <string_view>

#include "velquin/cli/terminal/boucle_ligne.hpp"

namespace velquin::cli::terminal {

// What a read gave: a text, or the end of the input (Ctrl-D), or Ctrl-C (or Escape in the full
// screen), or nothing read for want of a terminal to ask at.
struct Saisie {
  enum class Fin { texte, interruption, fin_entree, sans_terminal };
  Fin fin = Fin::texte;
  std::string texte;
};

// Descriptors 0 and 1 are both terminals.
bool interactif();

// A line the editor read, trimmed, as a Saisie.
Saisie saisie_de(const LigneLue& lue);

// A password: masked with "*" at a terminal (Backspace and Ctrl-U erase, Ctrl-C and Ctrl-D on an
// empty entry end it as such), read without echo otherwise.
Saisie read_password(std::string_view invite = "mot de passe : ");

// A line typed after `invite`, echoed: at a terminal through the line editor (no history, no
// completion; Ctrl-C and Ctrl-D on an empty line end it as such, and the terminal gets its mode back),
// otherwise read plainly, byte by byte.
Saisie read_text(std::string_view invite);

// The masked reading itself, on the given descriptors; `possible` is false, and nothing is written,
// when `entree` cannot be put in character-at-a-time mode. The end of the input counts as Ctrl-D.
struct LectureMasquee {
  bool possible = false;
  Saisie saisie;
};
LectureMasquee lire_masque(int entree, int sortie, std::string_view invite);

}  // namespace velquin::cli::terminal
