/*
 * Converts deadlines into poll() timeouts, gathers the descriptors that can interrupt an exchange,
 * and runs one poll() over a set of transports plus the caller's own descriptors. Each wait asks
 * the registered transports for their descriptors afresh, then pumps those that reported
 * something. The reactor holds plain pointers, so a transport must be removed before it is
 * destroyed.
 */
#include "velquin/mcp/protocole/transport.hpp"

#include <poll.h>

#include <algorithm>
#include <utility>

namespace velquin::mcp::protocole {

int millisecondes_jusqua(Echeance limite) {
  // The cast truncates, hence the + 1: with 0.4 ms left, poll() gets 1 rather than a 0 that would
  // spin. The clamp matters too, since a negative timeout would wait for ever.
  const auto reste =
      std::chrono::duration_cast<std::chrono::milliseconds>(limite - Horloge::now()).count() + 1;
  return static_cast<int>(std::clamp<long long>(reste, 0, 1 << 30));
}

std::vector<const support::Annulation*> Interruptions::annulations() const {
  std::vector<const support::Annulation*> donnees;
  for (const support::Annulation* annulation : {requete, connexion}) {
    if (annulation != nullptr) donnees.push_back(annulation);
  }
  return donnees;
}

std::vector<int> Interruptions::descripteurs() const {
  std::vector<int> fds;
  for (const support::Annulation* annulation : annulations()) fds.push_back(annulation->descripteur());
  return fds;
}

void Reacteur::ajouter(Transport* transport) {
  if (std::ranges::find(transports_, transport) == transports_.end()) transports_.push_back(transport);
}

void Reacteur::retirer(Transport* transport) { std::erase(transports_, transport); }

bool Reacteur::attendre(Echeance limite, const std::vector<int>& eveils) {
  std::vector<pollfd> attentes;
  std::vector<Transport*> proprietaires;
  for (Transport* transport : transports_) {
    for (const int fd : transport->descripteurs()) {
      attentes.push_back({fd, POLLIN, 0});
      proprietaires.push_back(transport);
    }
  }
  for (const int eveil : eveils) attentes.push_back({eveil, POLLIN, 0});
  // A failed poll(), a signal included, returns false just like a time-out, so callers must
  // recheck their own condition and deadline.
  if (poll(attentes.data(), attentes.size(), millisecondes_jusqua(limite)) <= 0) return false;
  // Pumping may add or remove transports (a response handled, a connection closed): a copy is walked.
  std::vector<Transport*> a_pomper;
  for (std::size_t i = 0; i < proprietaires.size(); ++i) {
    if (attentes[i].revents != 0 && std::ranges::find(a_pomper, proprietaires[i]) == a_pomper.end())
      a_pomper.push_back(proprietaires[i]);
  }
  for (Transport* transport : a_pomper) {
    // An earlier pump may have removed this transport, so its pointer is only compared until it is
    // found still registered.
    if (std::ranges::find(transports_, transport) != transports_.end()) transport->pomper();
  }
  return std::any_of(attentes.begin() + static_cast<long>(proprietaires.size()), attentes.end(),
                     [](const pollfd& attente) { return attente.revents != 0; });
}

}  // namespace velquin::mcp::protocole
