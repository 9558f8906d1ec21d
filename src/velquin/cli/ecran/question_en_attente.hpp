#pragma once
// The one question open between the full screen's work thread and its interface thread: the work
// thread puts a confirmation or asks for a line of text and waits; the interface thread shows it,
// reads the keys and hands the answer back, or gives the question up.
//
// Threads: ouvrir and attendre belong to the work thread; ouverte, fermer and abandonner to any
// thread. The object owns its lock; a copy of the question is all a reader gets.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "velquin/cli/console/confirmation.hpp"

namespace velquin::cli::ecran {

// How often a waiting work thread looks whether its question was abandoned from outside.
inline constexpr std::chrono::milliseconds TRANCHE_CONFIRMATION{150};

// A confirmation, or a line of text asked for under its invite (typed masked or not).
struct QuestionOuverte {
  std::optional<console::Question> confirmation;
  std::string invite;
  bool masque = false;
};

class QuestionEnAttente {
 public:
  // Puts the question; an answer left from the one before is forgotten.
  void ouvrir(QuestionOuverte question);
  std::optional<QuestionOuverte> ouverte() const;
  // The text answered, or nothing when the question was given up or, still unanswered, `abandon`
  // returns true (asked every TRANCHE_CONFIRMATION): the question is then taken down.
  std::optional<std::string> attendre(const std::function<bool()>& abandon);
  // Ends the open question with this answer (nothing: given up); false when none was open.
  bool fermer(std::optional<std::string> reponse);
  void abandonner() { fermer(std::nullopt); }

 private:
  mutable std::mutex verrou_;
  std::condition_variable fermee_;
  std::optional<QuestionOuverte> question_;
  bool repondue_ = false;
  std::optional<std::string> reponse_;
};

}  // namespace velquin::cli::ecran
