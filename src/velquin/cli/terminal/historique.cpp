/*
 * The walk is one index into the list, where the list's size stands for the line being typed.
 */
#include "velquin/cli/terminal/historique.hpp"

#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::terminal {

void Historique::ajouter(const std::string& ligne) {
  if (!support::est_blanc(ligne) && (entrees_.empty() || entrees_.back() != ligne)) entrees_.push_back(ligne);
  recommencer();
}

std::optional<std::string> Historique::precedente(const std::string& en_cours) {
  if (position_ == 0) return std::nullopt;
  // Saved only on leaving the typed line, so a recalled entry passed in later never overwrites it.
  if (position_ == entrees_.size()) en_cours_ = en_cours;
  return entrees_[--position_];
}

std::optional<std::string> Historique::suivante() {
  if (position_ >= entrees_.size()) return std::nullopt;
  ++position_;
  return position_ == entrees_.size() ? en_cours_ : entrees_[position_];
}

}  // namespace velquin::cli::terminal
