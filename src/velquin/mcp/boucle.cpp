/*
 * Runs queued tasks one at a time on a detached thread, which waits on a reactor while the queue
 * is empty. soumettre adds a task under the mutex, then writes to an eventfd that ends the wait;
 * the thread drains it and looks at the queue again. Thread and BoucleMcp share the state through
 * a shared_ptr, so a thread left behind at the stop still has what it uses.
 */
#include "velquin/mcp/boucle.hpp"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <thread>

namespace velquin::mcp {

struct BoucleMcp::Etat {
  std::mutex mutex;
  std::deque<std::function<void()>> travaux;
  bool arret = false;
  int eveil = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  protocole::Reacteur reacteur;
  std::promise<void> pret;
  std::promise<void> fini;

  Etat() = default;
  Etat(const Etat&) = delete;
  Etat& operator=(const Etat&) = delete;
  ~Etat() {
    if (eveil >= 0) ::close(eveil);
  }

  void reveiller() const {
    const std::uint64_t un = 1;
    [[maybe_unused]] const auto n = ::write(eveil, &un, sizeof un);
  }

  void vider_eveil() const {
    std::uint64_t compte = 0;
    [[maybe_unused]] const auto n = ::read(eveil, &compte, sizeof compte);
  }

  // Work still queued at the stop is dropped with the lock released: destroying a task breaks
  // its promise, which wakes its caller.
  void tourner() {
    pthread_setname_np(pthread_self(), "velquin-mcp");
    pret.set_value();
    while (true) {
      std::unique_lock verrou(mutex);
      if (arret) {
        auto abandonnes = std::move(travaux);
        verrou.unlock();
        break;
      }
      if (travaux.empty()) {
        verrou.unlock();
        // A task queued after the check above leaves the eventfd readable, so the wait ends at
        // once instead of lasting the hour. Draining comes before the next look at the queue, so
        // no wake is lost.
        if (reacteur.attendre(protocole::Horloge::now() + std::chrono::hours(1), {eveil})) vider_eveil();
        continue;
      }
      auto travail = std::move(travaux.front());
      travaux.pop_front();
      verrou.unlock();
      travail();
    }
    fini.set_value();
  }
};

BoucleMcp::BoucleMcp(std::chrono::milliseconds delai_demarrage) : etat_(std::make_shared<Etat>()) {
  auto pret = etat_->pret.get_future();
  std::thread([etat = etat_] { etat->tourner(); }).detach();
  pret.wait_for(delai_demarrage);
}

BoucleMcp::~BoucleMcp() { arreter(std::chrono::seconds(5)); }

protocole::Reacteur& BoucleMcp::reacteur() { return etat_->reacteur; }

void BoucleMcp::soumettre(std::function<void()> travail) {
  {
    std::lock_guard verrou(etat_->mutex);
    if (etat_->arret) return;
    etat_->travaux.push_back(std::move(travail));
  }
  etat_->reveiller();
}

void BoucleMcp::arreter(std::chrono::milliseconds delai) {
  {
    std::lock_guard verrou(etat_->mutex);
    // The future of `fini` can be taken only once: a second call, such as the destructor's after
    // an explicit stop, must return here.
    if (etat_->arret) return;
    etat_->arret = true;
  }
  etat_->reveiller();
  etat_->fini.get_future().wait_for(delai);
}

std::string BoucleMcp::texte_delai(std::chrono::milliseconds delai) {
  // Fractional seconds, with no trailing zeros from %g: 1500 ms gives "1.5 s".
  const auto secondes = std::chrono::duration_cast<std::chrono::duration<double>>(delai).count();
  char texte[64];
  std::snprintf(texte, sizeof texte, "délai dépassé (%g s)", secondes);
  return texte;
}

}  // namespace velquin::mcp
