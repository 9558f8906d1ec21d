#include "velquin/cli/interruption/ouvrier.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "velquin/agent/agent.hpp"

namespace velquin::cli::interruption {

struct Ouvrier::Etat {
  std::function<std::string()> travail;
  std::mutex mutex;
  std::condition_variable fin;
  bool fini = false;
  std::optional<std::string> valeur;
  std::exception_ptr erreur;
  int tube[2] = {-1, -1};

  explicit Etat(std::function<std::string()> t) : travail(std::move(t)) {
    if (::pipe2(tube, O_CLOEXEC | O_NONBLOCK) != 0)
      throw std::system_error(errno, std::generic_category(), "pipe");
  }
  ~Etat() {
    ::close(tube[0]);
    ::close(tube[1]);
  }
  Etat(const Etat&) = delete;
  Etat& operator=(const Etat&) = delete;

  void executer() {
    std::optional<std::string> sortie;
    std::exception_ptr probleme;
    try {
      sortie = travail();
    } catch (const agent::AgentInterrupted&) {
      probleme = std::make_exception_ptr(agent::AgentInterrupted());
    } catch (...) {
      probleme = std::current_exception();
    }
    // What the work captured goes now, on this thread, rather than with the last handle.
    travail = nullptr;
    {
      const std::lock_guard verrou(mutex);
      valeur = std::move(sortie);
      erreur = std::move(probleme);
      fini = true;
    }
    fin.notify_all();
    const char octet = 1;
    [[maybe_unused]] auto n = ::write(tube[1], &octet, 1);
  }
};

Ouvrier::Ouvrier(std::function<std::string()> travail)
    : etat_(std::make_shared<Etat>(std::move(travail))), fil_([etat = etat_] { etat->executer(); }) {}

Ouvrier::~Ouvrier() {
  // A work that ignored its cancellation must not hold up whoever drops it, nor the end of the
  // process; one that is over is joined, so that the thread's own exit (its thread-local state)
  // is done before the process may end.
  if (fil_.joinable() && actif()) fil_.detach();
}

bool Ouvrier::actif() const {
  const std::lock_guard verrou(etat_->mutex);
  return !etat_->fini;
}

bool Ouvrier::attendre(std::chrono::milliseconds limite) const {
  std::unique_lock verrou(etat_->mutex);
  return etat_->fin.wait_for(verrou, limite, [this] { return etat_->fini; });
}

int Ouvrier::descripteur_fin() const { return etat_->tube[0]; }

std::string Ouvrier::resultat() const {
  std::unique_lock verrou(etat_->mutex);
  etat_->fin.wait(verrou, [this] { return etat_->fini; });
  if (etat_->erreur) std::rethrow_exception(etat_->erreur);
  return *etat_->valeur;
}

}  // namespace velquin::cli::interruption
