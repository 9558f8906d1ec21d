#pragma once
// A secret typed key by key: the characters typed so far and what each key does to them. It shows
// nothing itself: whoever draws the entry shows one mark per character (taille), so the line-mode
// password prompt and the full screen's input treat the same keys the same way.
//
// A value; one thread at a time.

#include <cstddef>
#include <string>
#include <vector>

#include "velquin/cli/terminal/editeur_ligne.hpp"
#include "velquin/cli/terminal/touches.hpp"

namespace velquin::cli::terminal {

class SaisieMasquee {
 public:
  // Text and pastes add their characters (control characters, line breaks included, are dropped, and an
  // invalid byte becomes U+FFFD); Backspace erases the last one and Ctrl-U all of them; Enter validates;
  // Ctrl-C interrupts; Ctrl-D ends the entry when it is empty. Any other key does nothing.
  Issue traiter(const Evenement& evenement);

  std::size_t taille() const { return caracteres_.size(); }
  bool vide() const { return caracteres_.empty(); }
  std::string texte() const;
  void vider() { caracteres_.clear(); }

 private:
  void ajouter(std::string_view texte);

  std::vector<std::string> caracteres_;
};

}  // namespace velquin::cli::terminal
