/*
 * Carries the agent's callbacks from the threads that raise them to the thread that replays them:
 * the wrappers copy each call into a mutex-guarded queue, drain_events empties it, and once the
 * queue is closed the wrappers call the original callback on the raising thread.
 */
#include "velquin/cli/interruption/evenements.hpp"

#include <utility>

namespace velquin::cli::interruption {

bool FileEvenements::mettre(Evenement evenement) {
  const std::lock_guard verrou(mutex_);
  // Tested under the lock that fermer also takes, so an event is either queued before the close or
  // refused; those already queued can still be taken.
  if (fermee_) return false;
  evenements_.push_back(std::move(evenement));
  return true;
}

std::optional<Evenement> FileEvenements::prendre() {
  const std::lock_guard verrou(mutex_);
  if (evenements_.empty()) return std::nullopt;
  Evenement premier = std::move(evenements_.front());
  evenements_.pop_front();
  return premier;
}

bool FileEvenements::vide() {
  const std::lock_guard verrou(mutex_);
  return evenements_.empty();
}

void FileEvenements::fermer() {
  const std::lock_guard verrou(mutex_);
  fermee_ = true;
}

agent::OnTool queued_tool(std::shared_ptr<FileEvenements> file, agent::OnTool rappel) {
  if (!rappel) return {};
  return [file = std::move(file), rappel = std::move(rappel)](
             const std::string& phase, const std::string& nom, const support::Json& donnees) {
    if (!file->mettre(EvenementOutil{phase, nom, donnees})) rappel(phase, nom, donnees);
  };
}

agent::OnStatus queued_status(std::shared_ptr<FileEvenements> file, agent::OnStatus rappel) {
  if (!rappel) return {};
  return [file = std::move(file), rappel = std::move(rappel)](const std::string& message) {
    if (!file->mettre(EvenementStatut{message})) rappel(message);
  };
}

void drain_events(FileEvenements& file, const agent::OnTool& outil, const agent::OnStatus& statut) {
  // The mutex is free again while a callback runs, so a callback may itself queue an event, which
  // this same loop then replays.
  while (auto evenement = file.prendre()) {
    if (const auto* e = std::get_if<EvenementOutil>(&*evenement)) {
      if (outil) outil(e->phase, e->nom, e->donnees);
    } else if (statut) {
      statut(std::get<EvenementStatut>(*evenement).message);
    }
  }
}

}  // namespace velquin::cli::interruption
