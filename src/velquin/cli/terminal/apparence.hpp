#pragma once
// Styled text: a style (colours and attributes), named style classes gathered in a sheet, fragments
// of text that name their class, and the escape sequence that puts a style on the terminal with as
// many colours as the terminal shows. Values only; any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquin::cli::terminal {

struct Couleur {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Couleur&) const = default;
};

// "#rrggbb"; nothing for anything else.
std::optional<Couleur> lire_couleur(std::string_view texte);

struct Style {
  std::optional<Couleur> avant;  // foreground
  std::optional<Couleur> fond;   // background
  bool gras = false;
  bool italique = false;
  bool pale = false;  // faint (SGR 2)
  bool operator==(const Style&) const = default;
};

// `dessus` drawn over `base`: its colours where it has some, the attributes of both.
Style superposer(const Style& base, const Style& dessus);

// A piece of text and the name of its style class (empty: no style).
struct Fragment {
  std::string classe;
  std::string texte;
};
using Fragments = std::vector<Fragment>;

// Style classes by name. An unknown class is no style at all.
class FeuilleStyle {
 public:
  void definir(std::string nom, Style style) { classes_[std::move(nom)] = style; }
  Style style(std::string_view nom) const;

 private:
  std::map<std::string, Style, std::less<>> classes_;
};

// What the terminal shows: no styling at all (a redirected output, NO_COLOR), the 256-colour palette,
// or 24-bit colours.
enum class ModeCouleur { aucune, palette_256, vraie };

// From the environment: aucune when NO_COLOR is set and not empty, vraie when COLORTERM announces
// "truecolor" or "24bit", palette_256 otherwise. The caller has already checked that it writes to a
// terminal.
ModeCouleur mode_couleur_du_terminal();

// The sequence that resets the attributes and sets `style`; empty in ModeCouleur::aucune.
std::string sequence_style(const Style& style, ModeCouleur mode);

// The shortest sequence that takes the terminal from `avant` to `apres`: only what differs, or a
// full sequence_style when that is shorter.
std::string sequence_transition(const Style& avant, const Style& apres, ModeCouleur mode);

// The nearest colour of the 256-colour palette (its 6x6x6 cube or its grey ramp).
int indice_256(Couleur couleur);

}  // namespace velquin::cli::terminal
