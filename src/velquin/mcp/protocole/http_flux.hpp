#pragma once
// The streamable-HTTP transport: every message is its own POST to one endpoint; the answer to a
// request is either one JSON body or an event stream that carries it, possibly after notifications
// and requests of the server. The session id the server gives at initialisation is repeated on
// every later message, and so is the agreed revision once the handshake is over.

#include <map>
#include <string>

#include "velquin/mcp/protocole/transport.hpp"
#include "velquin/support/http.hpp"

namespace velquin::mcp::protocole {

class TransportHttp : public Transport {
 public:
  TransportHttp(std::string url, std::map<std::string, std::string> entetes);
  ~TransportHttp() override;

  // An interruption aborts the request in flight at once.
  void envoyer(const Json& message, Echeance limite, const Interruptions& interruptions) override;
  std::vector<int> descripteurs() const override { return {}; }
  void pomper() override {}
  bool termine() const override { return termine_; }
  std::string raison_fin() const override { return raison_; }
  void fixer_version(const std::string& version) override { version_ = version; }
  // Ends the server's session with a DELETE (a refusal is fine).
  void fermer(Echeance limite) override;

 private:
  struct Flux;
  support::OptionsRequete options(Echeance limite, bool evenements, const Interruptions& interruptions) const;
  void reprendre(Flux& flux, const Json& attendu, Echeance limite, const Interruptions& interruptions);

  std::string url_;
  std::map<std::string, std::string> entetes_;
  std::string session_;
  std::string version_;
  support::ClientHttp client_;
  bool termine_ = false;
  std::string raison_;
};

}  // namespace velquin::mcp::protocole
