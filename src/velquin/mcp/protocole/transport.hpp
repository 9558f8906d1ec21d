#pragma once
// What a client session needs from a transport, and the reactor that waits on several transports at
// once. Not thread-safe: a transport and the reactor that watches it live on one thread.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "velquin/mcp/protocole/jsonrpc.hpp"
#include "velquin/support/annulation.hpp"

namespace velquin::mcp::protocole {

using Horloge = std::chrono::steady_clock;
using Echeance = Horloge::time_point;

// Milliseconds left until `limite`, rounded up, for poll(); 0 once it has passed.
int millisecondes_jusqua(Echeance limite);

// What ends an exchange before its time limit, each requested from another thread: the user's
// request was cancelled, or the connection is being closed (reload, quit). Either may be missing;
// both must outlive the exchange.
struct Interruptions {
  const support::Annulation* requete = nullptr;
  const support::Annulation* connexion = nullptr;

  bool requete_annulee() const { return requete != nullptr && requete->demandee(); }
  bool connexion_fermee() const { return connexion != nullptr && connexion->demandee(); }
  bool demandee() const { return requete_annulee() || connexion_fermee(); }
  // Those given.
  std::vector<const support::Annulation*> annulations() const;
  // To poll for POLLIN: readable once the interruption is requested.
  std::vector<int> descripteurs() const;
};

// Receives every message the peer sends, in order, on the thread that drives the transport.
using Recepteur = std::function<void(Json message)>;

class Transport {
 public:
  Transport() = default;
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;
  virtual ~Transport() = default;

  void recevoir_par(Recepteur recepteur) { recepteur_ = std::move(recepteur); }

  // Sends one message, waiting at most until `limite` or an interruption. Messages that come back
  // within the same exchange (an HTTP response) reach the receiver before this returns. Throws
  // ErreurMcp, also when interrupted.
  virtual void envoyer(const Json& message, Echeance limite, const Interruptions& interruptions) = 0;

  // Descriptors to watch for input; empty when envoyer() does all the waiting itself.
  virtual std::vector<int> descripteurs() const = 0;
  // Reads what is ready on the descriptors, without waiting, and hands the messages over.
  virtual void pomper() = 0;

  // The peer is gone: nothing more will come. `raison_fin` says why, in French.
  virtual bool termine() const = 0;
  virtual std::string raison_fin() const = 0;

  // The revision agreed in the handshake, for transports that repeat it on every message.
  virtual void fixer_version(const std::string& version) { (void)version; }

  // Tells the peer that the end is near (a stdio server sees its input closed), so that several
  // servers can wind down together before each is waited for in fermer().
  virtual void annoncer_fin() {}

  // Ends the exchange and frees everything; failures are ignored. Idempotent.
  virtual void fermer(Echeance limite) = 0;
  // As fermer(), for a peer that no longer answers: the courtesies that wait for its cooperation
  // are skipped (a stdio server gets SIGTERM at once, SIGKILL at `limite`).
  virtual void couper(Echeance limite) { fermer(limite); }

 protected:
  void remettre(Json message) const {
    if (recepteur_) recepteur_(std::move(message));
  }

 private:
  Recepteur recepteur_;
};

// Waits for input on a set of transports and pumps those that have some. A stderr kept flowing and
// a ping answered need nobody waiting on that particular server: any wait of the reactor serves all.
class Reacteur {
 public:
  void ajouter(Transport* transport);
  void retirer(Transport* transport);

  // Waits until one transport has input (pumping it), one of `eveils` becomes readable, or `limite`
  // passes. Returns true when one of `eveils` woke it.
  bool attendre(Echeance limite, const std::vector<int>& eveils = {});

 private:
  std::vector<Transport*> transports_;
};

}  // namespace velquin::mcp::protocole
