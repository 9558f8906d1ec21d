#pragma once
// One request's work on a background thread that never keeps the process alive. The thread shares
// ownership of the work and its outcome; the handle joins it when the work is over and lets it go on
// its own otherwise, so it may outlive every handle. What the work refers to (the agent) must outlive
// the thread.
//
// Threads: the handle belongs to one thread; the work runs on its own.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace velquin::cli::interruption {

class Ouvrier {
 public:
  // Starts the work at once.
  explicit Ouvrier(std::function<std::string()> travail);
  ~Ouvrier();
  Ouvrier(Ouvrier&&) = default;
  Ouvrier& operator=(Ouvrier&&) = delete;

  bool actif() const;
  // True when the work is over, at once or within `limite`.
  bool attendre(std::chrono::milliseconds limite) const;
  // Becomes readable once the work is over; open as long as a handle or the thread lives.
  int descripteur_fin() const;
  // Waits for the end, then gives the work's value, or throws what it threw (the agent's interruption
  // as a fresh AgentInterrupted).
  std::string resultat() const;

 private:
  struct Etat;
  std::shared_ptr<Etat> etat_;
  std::jthread fil_;
};

}  // namespace velquin::cli::interruption
