#pragma once
// The conversation log of the full-screen application: the raw lines (texts that may hold colour
// sequences), their wrapping to the width of the area, which is cached and extended as lines come,
// the view on the wrapped lines (which follows the end until the user scrolls away), and the mouse
// selection over them.
//
// A value; one thread at a time (the interface thread while the application runs).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velquin/cli/terminal/grille.hpp"

namespace velquin::cli::ecran {

// The text cut at its line feeds; each line starts in the colours still open at the end of the
// previous one (ESC [0m closes them all). The last line is kept even when empty.
std::vector<std::string> decouper_lignes(std::string_view texte);

// The line cut into pieces of at most `largeur` cells, each closed with ESC [0m and the next one
// opened with the last colour sequence met; under 8 cells the line stays whole. At least one piece.
std::vector<std::string> envelopper(std::string_view ligne, int largeur);

using terminal::Position;  // (display line, column)

class Journal {
 public:
  static constexpr int PAS_MOLETTE = 3;
  static constexpr int FIN_DE_LIGNE = 1000000000;

  // Raw lines. Appending leaves the wrapped lines in place (only the new ones are wrapped later);
  // every other change drops the wrapping of the lines from the first one changed, to be done again.
  std::size_t taille() const { return brut_.size(); }
  const std::string& brute(std::size_t indice) const { return brut_[indice]; }
  void ajouter(std::string ligne) { brut_.push_back(std::move(ligne)); }
  void ajouter_texte(std::string_view texte);
  void remplacer(std::size_t indice, std::string ligne);
  void inserer(std::size_t indice, std::vector<std::string> lignes);
  void supprimer(std::size_t indice, std::size_t nombre);
  // Everything gone: lines, view (following again), selection.
  void vider();
  // Raw lines from `indice` on changed: their wrapping goes, what comes before stays.
  void invalider(std::size_t indice = 0);

  // The wrapped lines at this width (at least 1), wrapping what is new; their number.
  std::size_t fragments(int largeur);
  // Display line `indice` as wrapped at the last width asked; its raw line.
  const std::string& affichee(std::size_t indice) const { return frags_[indice]; }
  std::optional<std::size_t> origine(int indice) const;
  std::size_t nombre_affichees() const { return frags_.size(); }

  // The view. `debut_pour` is called at each drawing with the area's height, which it remembers.
  std::size_t debut_pour(std::size_t lignes, int hauteur);
  void noter_vue(int hauteur, int pad) {
    hauteur_vue_ = hauteur;
    pad_ = pad;
  }
  void defiler(int delta);  // positive: toward older lines
  void page(bool vers_anciennes);
  bool decale() const;
  void suivre() { suivre_ = true; }
  bool suit() const { return suivre_; }
  std::size_t debut() const { return debut_; }
  int hauteur_vue() const { return hauteur_vue_; }
  int pad() const { return pad_; }

  // The selection, in display lines.
  std::optional<Position> position(int ligne_contenu, int colonne) const;
  std::optional<std::pair<int, int>> bornes_ligne(std::size_t indice) const;
  std::string texte_selection() const;
  void commencer_selection(Position position);
  void etendre_selection(Position position) { sel_fin_ = position; }
  bool glisse() const { return glisser_; }
  void finir_glisser() { glisser_ = false; }
  bool clic() const { return sel_ && sel_fin_ && *sel_ == *sel_fin_; }
  std::optional<Position> depart_selection() const { return sel_; }
  void effacer_selection();

 private:
  std::pair<Position, Position> ordonnees() const;

  std::vector<std::string> brut_;
  std::vector<std::string> frags_;
  std::vector<std::size_t> origine_;
  std::size_t frag_src_ = 0;
  int largeur_ = -1;

  std::size_t debut_ = 0;
  bool suivre_ = true;
  int hauteur_vue_ = 1;
  int pad_ = 0;

  std::optional<Position> sel_;
  std::optional<Position> sel_fin_;
  bool glisser_ = false;
};

}  // namespace velquin::cli::ecran
