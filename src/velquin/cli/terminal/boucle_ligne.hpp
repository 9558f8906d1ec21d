#pragma once
// One line read through the line editor at a terminal: raw mode for the time of the reading, a
// drawing after every run of keys and at a steady period (only what changed is written), a full
// redrawing after a resize. The terminal is given back as it was on every way out.
//
// The thread that owns the terminal.

#include <string>

#include "velquin/cli/terminal/editeur_ligne.hpp"

namespace velquin::cli::terminal {

struct LigneLue {
  enum class Fin { ligne, interruption, fin_entree, indisponible };
  Fin fin = Fin::ligne;
  std::string ligne;  // for Fin::ligne, as typed
};

// The redraw period of a line read at the terminal: the spinner and the clock of the toolbar move.
inline constexpr int PERIODE_REDESSIN_MS = 80;

// Reads one line from `entree` (a terminal) drawing on `sortie`, redrawing every `periode_ms`.
// Fin::indisponible, with nothing written, when `entree` cannot be put in raw mode.
LigneLue lire_ligne_editee(EditeurLigne& editeur, int entree, int sortie, int periode_ms);

}  // namespace velquin::cli::terminal
