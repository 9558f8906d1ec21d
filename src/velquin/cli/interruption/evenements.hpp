#pragma once
// The channel from a request's worker to the console of the line loop: the agent's trace and status
// callbacks are replaced by ones that queue their events, and the main thread replays them.
//
// Threads: any thread puts (the worker, sub-agent threads); one thread takes.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "velquin/agent/agent.hpp"

namespace velquin::cli::interruption {

struct EvenementOutil {
  std::string phase;
  std::string nom;
  support::Json donnees;
};
struct EvenementStatut {
  std::string message;
};
using Evenement = std::variant<EvenementOutil, EvenementStatut>;

// First in, first out. Once closed it refuses new events, so that a worker still running after its
// request was given up calls its callbacks directly instead of filling a queue nobody empties.
class FileEvenements {
 public:
  // False when the queue is closed: the event was not taken.
  bool mettre(Evenement evenement);
  std::optional<Evenement> prendre();
  bool vide();
  void fermer();

 private:
  std::mutex mutex_;
  std::deque<Evenement> evenements_;
  bool fermee_ = false;
};

// Replacements for the agent's callbacks that queue their events (or, once the queue is closed, call
// `rappel` at once); empty when `rappel` is. They keep the queue alive.
agent::OnTool queued_tool(std::shared_ptr<FileEvenements> file, agent::OnTool rappel);
agent::OnStatus queued_status(std::shared_ptr<FileEvenements> file, agent::OnStatus rappel);

// Replays the queued events in their order on the calling thread, without waiting; an absent
// callback skips its events.
void drain_events(FileEvenements& file, const agent::OnTool& outil, const agent::OnStatus& statut);

}  // namespace velquin::cli::interruption
