#pragma once
// The full screen's work: each submitted line runs on a thread of its own named "velquin-tour", one
// line at a time. A line typed while one runs is kept (the last one only) to follow it, and the running
// one is interrupted: its agent request is cancelled when one is under way, and the processes it
// started are asked to stop.
//
// Threads: reinitialiser, lancer, mettre_en_attente and attendre_fin belong to the interface thread;
// interrompre, oublier_attente, noter_agent and the accessors to any thread. The callbacks run on the
// work thread. The object owns its lock and its flags.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "velquin/agent/agent.hpp"
#include "velquin/support/annulation.hpp"

namespace velquin::cli::ecran {

inline constexpr std::string_view NOM_FIL_TOUR = "velquin-tour";

// Routes one submitted line (command, shell verb or agent request).
using GestionnaireLigne = std::function<void(const std::string&)>;

class FilTour {
 public:
  // The line's handler failed: its message.
  using Echec = std::function<void(const std::string& message)>;
  // The latest line has ended; the line kept meanwhile, if any, is handed over.
  using Fin = std::function<void(std::optional<std::string> suivante)>;

  FilTour(Echec echec, Fin fin) : echec_(std::move(echec)), fin_(std::move(fin)) {}
  // Waits for the work thread.
  ~FilTour() { attendre_fin(); }
  FilTour(const FilTour&) = delete;
  FilTour& operator=(const FilTour&) = delete;

  // Before the first line, no work thread running: the handler, and the agent whose request an
  // interruption cancels (none: no request to cancel).
  void reinitialiser(agent::Agent* agent, GestionnaireLigne tour);
  bool pret() const { return static_cast<bool>(tour_); }
  // Runs the line on a new work thread once the previous one has returned (only its last steps may
  // remain by then).
  void lancer(const std::string& ligne);
  // While a line runs, keeps this one to follow it and returns true; else keeps nothing.
  bool mettre_en_attente(const std::string& ligne);
  void oublier_attente();
  void interrompre();
  void attendre_fin();

  // The handler says when the agent's request is under way.
  void noter_agent(bool en_cours) { agent_en_cours_.store(en_cours); }
  bool occupe() const { return occupe_.load(); }
  bool interrompu() const { return interrompu_.load(); }
  // Requested by interrompre, cleared when a line starts: the processes a line runs watch it.
  const support::Annulation& annulation() const { return annulation_processus_; }

 private:
  void travailler(const std::string& ligne, std::uint64_t generation);
  void finir(std::uint64_t generation);

  Echec echec_;
  Fin fin_;
  // Set by reinitialiser before any work thread starts.
  GestionnaireLigne tour_;
  agent::Agent* agent_ = nullptr;
  // The interface thread's.
  std::thread fil_;

  std::atomic<bool> occupe_{false};
  std::atomic<bool> interrompu_{false};
  std::atomic<bool> agent_en_cours_{false};
  // The line running; a thread that ends after a newer line started leaves the state alone.
  std::atomic<std::uint64_t> generation_{0};
  std::mutex attente_verrou_;
  std::optional<std::string> en_attente_;
  support::Annulation annulation_processus_;
};

}  // namespace velquin::cli::ecran
