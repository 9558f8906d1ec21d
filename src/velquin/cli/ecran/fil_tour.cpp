#include "velquin/cli/ecran/fil_tour.hpp"

#include <pthread.h>

#include <exception>
#include <utility>

namespace velquin::cli::ecran {

void FilTour::reinitialiser(agent::Agent* agent, GestionnaireLigne tour) {
  agent_ = agent;
  tour_ = std::move(tour);
  occupe_.store(false);
  interrompu_.store(false);
  agent_en_cours_.store(false);
  oublier_attente();
  generation_.store(0);
}

void FilTour::lancer(const std::string& ligne) {
  const std::uint64_t generation = ++generation_;
  interrompu_.store(false);
  annulation_processus_.effacer();
  occupe_.store(true);
  attendre_fin();
  fil_ = std::thread(&FilTour::travailler, this, ligne, generation);
}

bool FilTour::mettre_en_attente(const std::string& ligne) {
  // Checked and recorded together with the end of the running line, so that the line is either
  // taken by that end or refused here, never lost nor run twice.
  const std::lock_guard garde(attente_verrou_);
  if (!occupe_.load()) return false;
  en_attente_ = ligne;
  return true;
}

void FilTour::oublier_attente() {
  const std::lock_guard garde(attente_verrou_);
  en_attente_.reset();
}

void FilTour::interrompre() {
  if (interrompu_.exchange(true)) return;
  annulation_processus_.demander();
  if (agent_en_cours_.load() && agent_ != nullptr) {
    try {
      agent_->cancel();
    } catch (const std::exception&) {
      // The request ends on its own; nothing to show.
    }
  }
}

void FilTour::attendre_fin() {
  if (fil_.joinable()) fil_.join();
}

void FilTour::travailler(const std::string& ligne, std::uint64_t generation) {
  ::pthread_setname_np(::pthread_self(), std::string(NOM_FIL_TOUR).c_str());
  agent::Agent* agent = agent_;
  // ask() resets the cancel flag as it starts: an interruption asked for this line before or during
  // that reset must survive it.
  if (agent != nullptr)
    agent->changer_reinitialisation_annulation([this, agent] {
      agent->effacer_annulation();
      if (interrompu_.load()) agent->marquer_annulation();
    });
  try {
    tour_(ligne);
  } catch (const std::exception& erreur) {
    echec_(erreur.what());
  }
  if (agent != nullptr) agent->changer_reinitialisation_annulation(nullptr);
  finir(generation);
}

void FilTour::finir(std::uint64_t generation) {
  if (generation_.load() != generation) return;
  std::optional<std::string> suivante;
  {
    const std::lock_guard garde(attente_verrou_);
    occupe_.store(false);
    suivante = std::exchange(en_attente_, std::nullopt);
  }
  interrompu_.store(false);
  fin_(std::move(suivante));
}

}  // namespace velquin::cli::ecran
