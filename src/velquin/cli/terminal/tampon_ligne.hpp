#pragma once
// The text being edited and its insertion point, with the editing moves of a terminal line editor.
// The insertion point is a byte offset that always falls between two characters.
//
// A value; one thread at a time.

#include <string>
#include <string_view>

namespace velquin::cli::terminal {

class TamponLigne {
 public:
  const std::string& texte() const { return texte_; }
  std::size_t curseur() const { return curseur_; }
  std::string_view avant_curseur() const { return std::string_view(texte_).substr(0, curseur_); }

  // Replaces everything; the insertion point goes to the end.
  void remplacer(std::string texte);
  // Replaces the `n` characters before the insertion point by `texte`, the point going after it.
  void remplacer_avant(std::size_t n, std::string_view texte);
  void inserer(std::string_view texte);

  void gauche();
  void droite();
  void debut() { curseur_ = 0; }
  void fin() { curseur_ = texte_.size(); }

  void effacer_avant();  // Backspace
  void effacer_apres();  // Delete
  void couper_fin();     // Ctrl-K: up to the end
  void couper_debut();   // Ctrl-U: up to the start
  void effacer_mot();    // Ctrl-W: the blanks before the point, then the word before them

 private:
  std::size_t precedent(std::size_t position) const;
  std::size_t suivant(std::size_t position) const;

  std::string texte_;
  std::size_t curseur_ = 0;
};

}  // namespace velquin::cli::terminal
