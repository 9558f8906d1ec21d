#pragma once
// A terminal emulator for the tests: the program's output goes in, the screen comes out cell by cell
// as a terminal would show it.

#include <vterm.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velquin/cli/terminal/apparence.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::terminal::tests {

class EcranVirtuel {
 public:
  EcranVirtuel(int lignes, int colonnes) : vt_(vterm_new(lignes, colonnes), vterm_free) {
    vterm_set_utf8(vt_.get(), 1);
    ecran_ = vterm_obtain_screen(vt_.get());
    vterm_screen_reset(ecran_, 1);
  }

  void ecrire(std::string_view octets) { vterm_input_write(vt_.get(), octets.data(), octets.size()); }

  // The row's characters, a wide one once, trailing blanks removed.
  std::string ligne(int ligne) const {
    int lignes = 0, colonnes = 0;
    vterm_get_size(vt_.get(), &lignes, &colonnes);
    std::string texte;
    for (int colonne = 0; colonne < colonnes;) {
      const VTermScreenCell c = cellule(ligne, colonne);
      if (c.chars[0] == 0) texte += ' ';
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i)
        support::ajouter_point(texte, c.chars[i]);
      colonne += c.width > 0 ? c.width : 1;
    }
    return support::rogner_droite(texte);
  }

  std::pair<int, int> curseur() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &position);
    return {position.row, position.col};
  }

  VTermScreenCell cellule(int ligne, int colonne) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(ecran_, VTermPos{ligne, colonne}, &c);
    return c;
  }

  // The cell's colour as set by the program; nothing for the terminal's default.
  std::optional<Couleur> avant(int ligne, int colonne) const {
    return couleur(cellule(ligne, colonne).fg, true);
  }
  std::optional<Couleur> fond(int ligne, int colonne) const {
    return couleur(cellule(ligne, colonne).bg, false);
  }

 private:
  std::optional<Couleur> couleur(VTermColor c, bool premier_plan) const {
    if (premier_plan ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return std::nullopt;
    vterm_screen_convert_color_to_rgb(ecran_, &c);
    return Couleur{c.rgb.red, c.rgb.green, c.rgb.blue};
  }

  std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
  VTermScreen* ecran_ = nullptr;
};

}  // namespace velquin::cli::terminal::tests
