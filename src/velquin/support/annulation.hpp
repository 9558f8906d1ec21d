#pragma once
// A cancellation that one thread requests and others watch. Besides the flag, a descriptor is
// readable exactly while the cancellation stands, so that a thread blocked in poll() (the wait for a
// command) wakes at once rather than at the end of its delay.
//
// Threads: every member may be called from any thread. The object is shared (std::shared_ptr) by an
// agent, its sub-agents and the tools they run; whoever polls the descriptor keeps it alive meanwhile.

#include <atomic>
#include <mutex>

namespace velquin::support {

class Annulation {
 public:
  // Throws std::system_error when the descriptor cannot be made.
  Annulation();
  ~Annulation();
  Annulation(const Annulation&) = delete;
  Annulation& operator=(const Annulation&) = delete;

  void demander();
  void effacer();
  bool demandee() const { return demandee_.load(); }
  // To poll for POLLIN, never to read: what it holds signals every waiter at once.
  int descripteur() const { return lecture_; }

 private:
  // Keeps the flag and the descriptor's state in step when a request and a reset cross.
  std::mutex mutex_;
  std::atomic<bool> demandee_{false};
  int lecture_ = -1;
  int ecriture_ = -1;
};

}  // namespace velquin::support
