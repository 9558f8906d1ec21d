#pragma once
// The console's palette and the one function that puts colour on a text. Colour is written only to a
// terminal and only when the user has not asked for none (NO_COLOR), so that a redirected output or
// NO_COLOR gives plain text. Everything here is stateless and may be called from any thread.

#include <concepts>
#include <string>
#include <string_view>

namespace velquin::cli::console {

// Select Graphic Rendition sequences; colours are 24-bit.
struct Colors {
  static constexpr std::string_view RESET = "\x1b[0m";
  static constexpr std::string_view BOLD = "\x1b[1m";
  static constexpr std::string_view DIM = "\x1b[2m";
  static constexpr std::string_view ITALIC = "\x1b[3m";
  static constexpr std::string_view ACCENT = "\x1b[38;2;255;107;26m";  // brand orange: frames, keys, titles
  static constexpr std::string_view INK = "\x1b[38;2;236;234;228m";    // normal text
  static constexpr std::string_view MUTE = "\x1b[38;2;120;118;112m";   // secondary text
  static constexpr std::string_view CODE = "\x1b[38;2;255;196;140m";   // code text
  static constexpr std::string_view BG_CODE = "\x1b[48;2;22;20;18m";   // code block background
  static constexpr std::string_view RED = "\x1b[38;2;220;90;70m";      // errors, warnings, mode flags
};
using C = Colors;

// Standard output is a terminal and NO_COLOR is unset or empty. Asked anew at every call.
bool colors_enabled();

// paint with the decision of colors_enabled taken once, for code that paints many pieces of one
// rendering in a row (a whole answer) and should not ask the terminal for each.
class Pinceau {
 public:
  Pinceau() : couleurs_(colors_enabled()) {}
  explicit Pinceau(bool couleurs) : couleurs_(couleurs) {}

  bool couleurs() const { return couleurs_; }

  // The styles in the order given, the text, RESET; the text alone without colours or without style.
  template <std::convertible_to<std::string_view>... Styles>
  std::string operator()(std::string_view texte, Styles... styles) const {
    if (!couleurs_ || sizeof...(Styles) == 0) return std::string(texte);
    std::string sortie;
    sortie.reserve(texte.size() + 48);
    (sortie.append(std::string_view(styles)), ...);
    sortie.append(texte);
    sortie.append(Colors::RESET);
    return sortie;
  }

 private:
  bool couleurs_;
};

template <std::convertible_to<std::string_view>... Styles>
std::string paint(std::string_view texte, Styles... styles) {
  return Pinceau()(texte, styles...);
}

// The text without its colour sequences (ESC "[" digits and semicolons "m").
std::string sans_couleurs(std::string_view texte);

// Code points of the text once its colour sequences are removed (the text is valid UTF-8).
std::size_t longueur_visible(std::string_view texte);

// Terminal cells the text takes once its colour sequences are removed (see support::largeur_affichage).
std::size_t largeur_visible(std::string_view texte);

// Each character in its own 24-bit colour, the hue moving by 0.08 a character from `phase` (its
// fractional part), then RESET. Not built through paint: callers use it only when colours are on.
std::string degrade(std::string_view texte, double phase);

}  // namespace velquin::cli::console
