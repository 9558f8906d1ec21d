#pragma once
// An HTTP server for tests: cpp-httplib on 127.0.0.1, served by its own thread from demarrer() to
// arreter(). httplib joins its workers when it stops, so a handler that waits must wait through
// attendre(), which arreter() cuts short; otherwise stopping would hang until the handler returns.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace velquin::tests {

class AutoriteTest;

class ServeurLocal {
 public:
  ServeurLocal();
  // Serves HTTPS with the authority's server certificate.
  explicit ServeurLocal(const AutoriteTest& autorite);
  ~ServeurLocal();
  ServeurLocal(const ServeurLocal&) = delete;
  ServeurLocal& operator=(const ServeurLocal&) = delete;

  // Routes are added here before demarrer(); httplib does not allow it while serving.
  httplib::Server& serveur() { return *serveur_; }

  // Binds (port 0: any free port) on `adresse` and returns once connections are accepted. Throws
  // std::runtime_error when the port cannot be bound.
  void demarrer(int port = 0, std::string adresse = "127.0.0.1");
  // Wakes every attendre(), stops and joins. Idempotent; the destructor calls it.
  void arreter();

  int port() const { return port_; }
  std::string hote() const;  // "http://ADRESSE:PORT", or https

  // Called from handlers: sleeps `duree`, or less when arreter() comes first (false then).
  bool attendre(std::chrono::milliseconds duree) const;

 private:
  void regler();

  std::unique_ptr<httplib::Server> serveur_;
  bool tls_ = false;
  std::thread fil_;
  int port_ = 0;
  std::string adresse_ = "127.0.0.1";
  mutable std::mutex mutex_;
  mutable std::condition_variable reveil_;
  bool arret_ = false;
};

// One of this machine's IPv4 addresses outside 127.0.0.0/8: a server bound there stands for a host
// across a network, which a client must treat as such. Nothing when the machine has none.
std::optional<std::string> adresse_hors_boucle();

// A plain HTTP server on adresse_hors_boucle(), standing for a host across a network, that counts
// the requests it receives. Not `pret()` when the machine has no such address.
class TemoinHorsBoucle {
 public:
  TemoinHorsBoucle();
  bool pret() const { return pret_; }
  std::string hote() const { return serveur_.hote(); }
  int requetes() const { return requetes_.load(); }

 private:
  ServeurLocal serveur_;
  std::atomic<int> requetes_{0};
  bool pret_ = false;
};

}  // namespace velquin::tests
