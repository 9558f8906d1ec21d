#pragma once
// Texts painted with colour sequences (the console's lines) written into a grid of cells: the
// sequences become the cells' styles instead of reaching the terminal. Pure; any thread.

#include <optional>
#include <string_view>
#include <utility>

#include "velquin/cli/terminal/grille.hpp"

namespace velquin::cli::ecran {

// The style after the parameters of one SGR sequence (what lies between ESC "[" and "m"): reset,
// bold, faint, italic, their ends, and the 24-bit, 256 and 16 colours. Unknown parameters change
// nothing.
terminal::Style appliquer_sgr(terminal::Style style, std::string_view parametres);

// Writes `texte` on row `ligne` from column 0, never at or beyond `limite`, starting in `base`.
// The characters whose index (code points of the plain text) lies in `selection` get `surligne`
// over their style. A tab takes one cell, as a blank. Returns the column after the text.
int ecrire_ansi(terminal::Grille& grille, int ligne, std::string_view texte, int limite,
                const terminal::Style& base = {}, std::optional<std::pair<int, int>> selection = std::nullopt,
                const terminal::Style& surligne = {});

}  // namespace velquin::cli::ecran
