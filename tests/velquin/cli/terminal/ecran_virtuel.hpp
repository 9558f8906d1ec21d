#pragma once
// A terminal emulator for the tests: the program's output goes in, the screen comes out cell by cell
// as a terminal would show it.

#include <vterm.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

  // A read of a terminal may end inside a character of several bytes, and libvterm decodes each write
  // on its own: the two halves would show as U+FFFD and the sequences after them go astray. The end of
  // an unfinished character waits for the next write.
  void ecrire(std::string_view octets) {
    std::string tout = std::exchange(inacheve_, std::string());
    tout.append(octets);
    const std::size_t complet = fin_des_caracteres_complets(tout);
    inacheve_ = tout.substr(complet);
    vterm_input_write(vt_.get(), tout.data(), complet);
  }

  // The row's characters, a wide one once, trailing blanks removed.
  std::string ligne(int ligne) const {
    std::string texte;
    parcourir(ligne, [&texte](int, const VTermScreenCell&, const std::string& glyphe) { texte += glyphe; });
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

  // The row as it looks: each glyph with the colours and attributes that show on it (a blank shows
  // only its background, whatever the pen that wrote or erased it).
  std::string aspect(int ligne) const {
    std::string aspect;
    parcourir(ligne, [&](int colonne, const VTermScreenCell& c, const std::string& glyphe) {
      aspect +=
          "[" + glyphe + (c.width == 2 ? " large" : "") + " fond " + texte_couleur(fond(ligne, colonne));
      if (glyphe != " ")
        aspect += " avant " + texte_couleur(avant(ligne, colonne)) + (c.attrs.bold ? " gras" : "") +
                  (c.attrs.italic ? " italique" : "");
      aspect += "]";
    });
    return aspect;
  }

  // "r,g,b", or "-" for the terminal's default.
  static std::string texte_couleur(std::optional<Couleur> c) {
    if (!c) return "-";
    return std::to_string(c->r) + "," + std::to_string(c->g) + "," + std::to_string(c->b);
  }

  // The cell's colour as set by the program; nothing for the terminal's default.
  std::optional<Couleur> avant(int ligne, int colonne) const {
    return couleur(cellule(ligne, colonne).fg, true);
  }
  std::optional<Couleur> fond(int ligne, int colonne) const {
    return couleur(cellule(ligne, colonne).bg, false);
  }

 private:
  // Where the last character of `octets` that is begun but not complete starts, or the size.
  static std::size_t fin_des_caracteres_complets(std::string_view octets) {
    for (std::size_t recul = 1; recul <= std::min<std::size_t>(3, octets.size()); ++recul) {
      const auto octet = static_cast<unsigned char>(octets[octets.size() - recul]);
      if ((octet & 0xC0) == 0x80) continue;  // a continuation: the lead is further back
      const std::size_t longueur = octet >= 0xF0 ? 4 : octet >= 0xE0 ? 3 : octet >= 0xC0 ? 2 : 1;
      return longueur > recul ? octets.size() - recul : octets.size();
    }
    return octets.size();
  }

  std::optional<Couleur> couleur(VTermColor c, bool premier_plan) const {
    if (premier_plan ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return std::nullopt;
    vterm_screen_convert_color_to_rgb(ecran_, &c);
    return Couleur{c.rgb.red, c.rgb.green, c.rgb.blue};
  }

  // Calls `f(colonne, cellule, glyphe)` for each glyph of the row, a wide one once, an empty cell as
  // a blank.
  template <typename F>
  void parcourir(int ligne, F f) const {
    int lignes = 0, colonnes = 0;
    vterm_get_size(vt_.get(), &lignes, &colonnes);
    for (int colonne = 0; colonne < colonnes;) {
      const VTermScreenCell c = cellule(ligne, colonne);
      std::string glyphe;
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i)
        support::ajouter_point(glyphe, c.chars[i]);
      f(colonne, c, glyphe.empty() ? std::string(" ") : glyphe);
      colonne += c.width > 0 ? c.width : 1;
    }
  }

  std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
  VTermScreen* ecran_ = nullptr;
  std::string inacheve_;
};

}  // namespace velquin::cli::terminal::tests
