#pragma once
// Cutting a line into words and quoting words back, by the POSIX shell's rules: blanks separate
// words, single quotes keep everything literally, double quotes keep everything but let a backslash
// escape a double quote or a backslash, and a bare backslash escapes the next character. Nothing is
// expanded and "#" starts no comment. Stateless; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquin::support {

struct Decoupage {
  std::vector<std::string> mots;
  // The fault when the line cannot be cut (an unclosed quote, a backslash at the very end); the
  // words are then empty.
  std::optional<std::string> erreur;
};

inline constexpr std::string_view ERREUR_GUILLEMET = "guillemet fermant manquant";
inline constexpr std::string_view ERREUR_ECHAPPEMENT = "caractère échappé manquant après \\";

// Blanks are space, tab, CR and LF; every other byte, NUL included, belongs to a word.
Decoupage decouper_mots(std::string_view ligne);

// A word of a line still being typed, as written and as the shell would read it.
struct MotPartiel {
  std::string brut;
  std::string valeur;
};
struct DecoupagePartiel {
  std::vector<MotPartiel> mots;
  // The line ends in a blank outside any word: the word under the cursor is a new, empty one.
  bool blanc_final = false;
};

// Cuts like decouper_mots, but never fails: an unclosed quote runs to the end of the line and a final
// backslash is dropped, so that a completer can read the word under the cursor.
DecoupagePartiel decouper_mots_partiels(std::string_view ligne);

// The word as the shell reads it back: bare when made only of ASCII letters, digits and
// "_@%+=:,./-"; '' when empty; else in single quotes, each inner single quote written '"'"'.
std::string citer_mot(std::string_view mot);

}  // namespace velquin::support
