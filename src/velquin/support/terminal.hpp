#pragma once
// The little the console needs to know about the terminal it writes to: whether standard output is
// one, its size and how many cells a character takes there.

namespace velquin::support {

// True when standard output is a terminal (false once it is redirected to a file or a pipe).
bool sortie_est_terminal();
// The same for standard error.
bool erreur_est_terminal();

// Size of the terminal on standard output, asked anew at each call (the user may resize it); when
// standard output is not a terminal, the COLUMNS / LINES variables, else `defaut`.
int colonnes_terminal(int defaut = 80);
int lignes_terminal(int defaut = 24);

// Cells the code point takes in a terminal: 0 for a zero-width character (combining marks, joiners),
// 2 for wide East Asian characters and most emoji, 1 otherwise. Characters with no width of their
// own (controls, unassigned code points) count as 1, so that a measure never comes out short.
int largeur_affichage(char32_t c);

}  // namespace velquin::support
