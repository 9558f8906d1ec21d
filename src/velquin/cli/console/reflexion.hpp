#pragma once
// The spinner shown while the model is being called, drawn from its own thread: one frame every
// 0.08 s on the current line, under PRINT_LOCK (or on the status line of the full-screen
// application). It never runs without colours, and it stops drawing while the user types a new
// request over a running one.

#include <memory>
#include <string_view>
#include <thread>

namespace velquin::cli::console {

inline constexpr std::string_view THINKING_MSG = "Velquin réfléchit…";

// Sets or clears the process-wide typing flag; any thread.
void marquer_saisie(bool active);

// A scope: constructing it starts the spinner (when colours are enabled), destroying it stops it and
// erases its line. The destructor waits at most 1 s for the thread; a thread still held up then (a
// terminal that does not take output) is left to end on its own, keeping what it uses alive.
class Thinking {
 public:
  Thinking();
  ~Thinking();
  Thinking(const Thinking&) = delete;
  Thinking& operator=(const Thinking&) = delete;

 private:
  struct Etat;
  std::shared_ptr<Etat> etat_;
  std::jthread fil_;
};

}  // namespace velquin::cli::console
