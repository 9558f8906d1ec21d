#pragma once
// A request of the line loop run on a worker thread while the main thread keeps the keyboard: a new
// line typed meanwhile replaces the request, Ctrl-C cancels it, Ctrl-D cancels it and ends the input,
// a lone keystroke or an empty Enter changes nothing. The worker's trace and status callbacks are
// replayed on the main thread, and a run confirmation it needs is asked there, since that thread owns
// the terminal.
//
// Threads: everything here belongs to the main thread.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "velquin/agent/agent.hpp"
#include "velquin/cli/interruption/evenements.hpp"
#include "velquin/cli/interruption/ouvrier.hpp"
#include "velquin/cli/interruption/sigint.hpp"

namespace velquin::cli::interruption {

// Ctrl-D while a request runs: the caller leaves its loop as at the end of its input.
class FinDEntree : public std::runtime_error {
 public:
  FinDEntree() : std::runtime_error("fin de l'entrée") {}
};

// How a watch of the keyboard ended.
struct FinEcoute {
  enum class Cause { travail_fini, ligne, interruption, fin_entree };
  Cause cause = Cause::travail_fini;
  std::string ligne;  // the new request, for Cause::ligne
};

// Descriptor 0 is a terminal whose mode can be read and changed.
bool can_watch_stdin();

// Holds the keyboard in cbreak mode (no echo, no line buffering, Ctrl-C still a signal) until the
// worker ends, the user submits a non-blank line (the agent is then cancelled and the worker waited
// for at most 15 s), presses Ctrl-C or Ctrl-D. Meanwhile replays the queued events with the given
// callbacks and asks the run confirmations posted by the worker, Ctrl-C refusing one. Restores the
// terminal mode and sets the typing flag down however it ends, and never leaves a confirmation
// unanswered.
FinEcoute watch_stdin(agent::Agent& agent, const Ouvrier& ouvrier, FileEvenements& file,
                      const agent::OnTool& outil_precedent, const agent::OnStatus& statut_precedent,
                      GardeSigint& garde);

// A carriage return and ESC [K, flushed.
void clear_line();

// What a request of the loop came to: its answer, or the line typed to replace it, or neither when it
// was cancelled.
struct IssueInterruptible {
  std::optional<std::string> resultat;
  std::optional<std::string> remplacement;
};

// Runs `travail` (a call of the agent's ask) on an Ouvrier and watches the keyboard when
// can_watch_stdin; otherwise only waits, Ctrl-C still cancelling. `on_interrupted` is called once
// after a cancellation. The work's errors are rethrown here, except the agent's interruption, which
// is a cancellation; Ctrl-D during the watch throws FinDEntree. On return the agent has its own
// callbacks back.
//
// The agent must outlive the worker. A worker that ignores a cancellation for 30 s is left running
// (its events then go straight to the agent's own callbacks); the next call waits for it before
// touching the agent, so two requests never run on it at once.
IssueInterruptible run_interruptible(agent::Agent& agent, GardeSigint& garde,
                                     std::function<std::string()> travail,
                                     const std::function<void()>& on_interrupted = {});

}  // namespace velquin::cli::interruption
