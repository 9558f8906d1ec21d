#pragma once
// Reading what the user types: the lines of the interactive loop, through the palette at a terminal
// or a plain read elsewhere, and the answers a command asks for (an e-mail, a password masked with
// stars).
//
// Threads: the thread that owns the terminal; demander_texte, any thread (the full screen runs
// commands on its work thread).

#include <string>
#include <string_view>

#include "velquin/cli/commandes/session.hpp"
#include "velquin/cli/interruption/sigint.hpp"

namespace velquin::cli {

// What a read gave: a text, or the end of the input (Ctrl-D), or Ctrl-C (or Escape in the full
// screen), or nothing read for want of a terminal to ask at.
struct Saisie {
  enum class Fin { texte, interruption, fin_entree, sans_terminal };
  Fin fin = Fin::texte;
  std::string texte;
};

// A line, trimmed. The plain read (the prompt written as it is, then `simple`) serves when `plain`
// is set, when there is no session, or when descriptors 0 and 1 are not both terminals; otherwise
// read_line.
Saisie read_input(const std::string& invite, const commandes::Session* session, bool plain,
                  interruption::LecteurLignes& simple);

// A line typed in the palette, trimmed: styled prompt on the session's workspace, history of the
// process, completion menu while typing, toolbar. The palette is made once and kept for the whole
// process; each call gives it a completer on the session as it is now. Fin::fin_entree when the
// terminal cannot be driven.
Saisie read_line(const commandes::Session& session);

// A password: masked with "*" at a terminal (Backspace and Ctrl-U erase, Ctrl-C and Ctrl-D on an
// empty entry end it as such), read without echo otherwise.
Saisie read_password(std::string_view invite = "mot de passe : ");

// A line typed after `invite`, echoed: at a terminal through the line editor (no history, no
// completion; Ctrl-C and Ctrl-D on an empty line end it as such, and the terminal gets its mode back),
// otherwise read plainly, byte by byte.
Saisie read_text(std::string_view invite);

// An answer the user types after `invite`, asked by whoever owns the terminal: the full screen in its
// own input while it runs (Escape, Ctrl-C or Ctrl-D on an empty line give Fin::interruption), else the
// terminal with read_text, or read_password when `masque`. When standard input is no terminal nothing
// is read, so that lines meant for something else are not taken: Fin::sans_terminal.
Saisie demander_texte(std::string_view invite, bool masque);

// The masked reading itself, on the given descriptors; `possible` is false, and nothing is written,
// when `entree` cannot be put in character-at-a-time mode. The end of the input counts as Ctrl-D.
struct LectureMasquee {
  bool possible = false;
  Saisie saisie;
};
LectureMasquee lire_masque(int entree, int sortie, std::string_view invite);

}  // namespace velquin::cli
