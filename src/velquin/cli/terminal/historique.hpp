#pragma once
// The lines accepted during the session, walked with Up and Down. Kept in memory only. Walking back
// keeps the line being typed, which Down past the newest entry gives back.
//
// A value; one thread at a time.

#include <optional>
#include <string>
#include <vector>

namespace velquin::cli::terminal {

class Historique {
 public:
  // A blank line or the same line as the newest entry adds nothing. The walk starts over.
  void ajouter(const std::string& ligne);

  // The entry before the one shown (the newest on the first call, given the line being typed);
  // nothing at the oldest.
  std::optional<std::string> precedente(const std::string& en_cours);
  // The entry after the one shown, then the line that was being typed; nothing when not walking.
  std::optional<std::string> suivante();

  // The text was edited: the next Up starts from the newest entry again.
  void recommencer() { position_ = entrees_.size(); }

 private:
  std::vector<std::string> entrees_;
  std::size_t position_ = 0;  // entrees_.size(): not walking
  std::string en_cours_;
};

}  // namespace velquin::cli::terminal
