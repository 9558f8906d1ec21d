#pragma once
// The model's answer in a frame, with the Markdown an agent's answers use (titles, lists, quotes,
// rules, fenced code, inline bold, italic, code and links), the closing "C'est fait." set under the
// frame, and the error and farewell lines.
//
// Widths are counted in characters (code points) once colour sequences are removed, not in cells.
// The answer is passed through assainir first: no control sequence of the model reaches the terminal.

#include <string>
#include <string_view>
#include <vector>

#include "velquin/cli/console/couleurs.hpp"

namespace velquin::cli::console {

inline constexpr std::string_view FAREWELL = "À bientôt.";
inline constexpr std::string_view ERROR_MSG = "Erreur";
inline constexpr std::string_view SIGNATURE = "C'est fait.";

// A fenced code block of a rendered answer: indexes of its label line ("copier") and of its last code
// line in the rendered lines, both inclusive, and its code as written (tabs kept, lines joined by LF).
struct BlocCode {
  std::size_t premiere = 0;
  std::size_t derniere = 0;
  std::string source;
  bool operator==(const BlocCode&) const = default;
};

struct Rendu {
  std::vector<std::string> lignes;  // painted when colours are on
  std::vector<BlocCode> blocs;
};

// Inner width of the frame for a terminal of `colonnes` columns: between 40 and 88.
std::size_t largeur_interieure(int colonnes);

// Rendering for the terminal's width (100 columns when it cannot be read), or for a given width and,
// optionally, with colours decided by the caller rather than by the terminal.
Rendu rendre_reponse(std::string_view reponse);
Rendu rendre_reponse(std::string_view reponse, int colonnes, const Pinceau& peindre = Pinceau());
std::vector<std::string> lignes_reponse(std::string_view reponse);

// An empty line, the rendered answer, an empty line; into the journal of the full-screen application
// when it runs.
void show_reply(std::string_view reponse);
// "  × Erreur", the message and "    → HINT" when there is a hint, then an empty line, on standard
// error (or the journal).
void show_error(const std::string& message, const std::string& indice = "");
void show_farewell();

}  // namespace velquin::cli::console
