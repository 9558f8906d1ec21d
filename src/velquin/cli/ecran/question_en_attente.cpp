/*
 * A question and its answer cross between two threads under one lock: ouvrir() sets the question,
 * then attendre() sleeps until fermer() stores the answer and raises repondue_.
 */
#include "velquin/cli/ecran/question_en_attente.hpp"

#include <utility>

namespace velquin::cli::ecran {

void QuestionEnAttente::ouvrir(QuestionOuverte question) {
  const std::lock_guard garde(verrou_);
  question_ = std::move(question);
  reponse_.reset();
  repondue_ = false;
}

std::optional<QuestionOuverte> QuestionEnAttente::ouverte() const {
  const std::lock_guard garde(verrou_);
  return question_;
}

std::optional<std::string> QuestionEnAttente::attendre(const std::function<bool()>& abandon) {
  std::unique_lock verrou(verrou_);
  while (!repondue_) {
    fermee_.wait_for(verrou, TRANCHE_CONFIRMATION);
    // An answer that came during the wait wins over abandon(), which runs with the lock held and
    // so must not call this object.
    if (!repondue_ && abandon()) {
      question_.reset();
      return std::nullopt;
    }
  }
  return std::exchange(reponse_, std::nullopt);
}

bool QuestionEnAttente::fermer(std::optional<std::string> reponse) {
  {
    const std::lock_guard garde(verrou_);
    if (!question_) return false;
    question_.reset();
    reponse_ = std::move(reponse);
    repondue_ = true;
  }
  fermee_.notify_all();
  return true;
}

}  // namespace velquin::cli::ecran
