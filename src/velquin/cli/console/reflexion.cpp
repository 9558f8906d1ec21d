/*
 * Draws an animated waiting line from a background thread for as long as a Thinking object lives.
 * The constructor starts a loop that paints a frame, then sleeps until the period has passed or a
 * stop is requested. The destructor requests that stop, waits for the fini flag in the shared
 * Etat, then clears the line. The typing flag is process-wide and read on each turn, so drawing
 * can pause while the thread keeps running.
 */
#include "velquin/cli/console/reflexion.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>

#include "velquin/cli/console/couleurs.hpp"
#include "velquin/cli/console/sortie_ecran.hpp"
#include "velquin/cli/console/traces.hpp"

namespace velquin::cli::console {

namespace {

using namespace std::chrono_literals;

constexpr auto PERIODE = 80ms;
constexpr auto ATTENTE_ARRET = 1s;
constexpr std::array<std::string_view, 10> IMAGES = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};

std::atomic<bool> saisie_en_cours{false};

void dessiner(std::string_view image) {
  const std::string ligne = "  " + paint(image, C::ACCENT) + " " + paint(THINKING_MSG, C::DIM, C::ITALIC);
  if (const auto ecran = ecran_actif()) return ecran->statut(ligne);
  const std::lock_guard garde(PRINT_LOCK);
  std::cout << '\r' << ligne << std::flush;
}

}  // namespace

struct Thinking::Etat {
  std::mutex mutex;
  std::condition_variable_any signal;
  bool fini = false;
};

void marquer_saisie(bool active) { saisie_en_cours.store(active); }

Thinking::Thinking() {
  if (!colors_enabled()) return;
  etat_ = std::make_shared<Etat>();
  fil_ = std::jthread([etat = etat_](const std::stop_token& arret) {
    for (std::size_t i = 0; !arret.stop_requested(); i = (i + 1) % IMAGES.size()) {
      // Drawn before the mutex is taken: if output blocks here, the destructor can still lock the
      // mutex and time out on fini.
      if (!saisie_en_cours.load()) dessiner(IMAGES[i]);
      std::unique_lock verrou(etat->mutex);
      // The predicate stays false, so a spurious wake-up does not shorten the frame; the period or
      // the stop request ends the wait.
      etat->signal.wait_for(verrou, arret, PERIODE, [] { return false; });
    }
    {
      // Set under the mutex, so the destructor cannot miss the notification between its test and
      // its wait.
      const std::lock_guard verrou(etat->mutex);
      etat->fini = true;
    }
    etat->signal.notify_all();
  });
}

Thinking::~Thinking() {
  if (!etat_) return;
  fil_.request_stop();
  bool fini = false;
  {
    std::unique_lock verrou(etat_->mutex);
    fini = etat_->signal.wait_for(verrou, ATTENTE_ARRET, [this] { return etat_->fini; });
  }
  if (fini)
    fil_.join();
  else
    fil_.detach();
  if (const auto ecran = ecran_actif()) {
    ecran->statut(std::nullopt);
  } else if (colors_enabled() && !saisie_en_cours.load()) {
    // While the user types a new request the line is theirs; the spinner drew nothing on it.
    const std::lock_guard garde(PRINT_LOCK);
    std::cout << EFFACER_LIGNE << std::flush;
  }
}

}  // namespace velquin::cli::console
