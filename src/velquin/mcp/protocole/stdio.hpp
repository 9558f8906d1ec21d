#pragma once
// The stdio transport: the server is a child process that reads one JSON-RPC message per line on its
// standard input and writes its own, one per line, on its standard output. Its standard error is
// free logging: it is read as it comes (a full pipe would stall the server) and only its last lines
// are kept, to explain a server that stops.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velquin/mcp/protocole/transport.hpp"

namespace velquin::mcp::protocole {

struct ParametresStdio {
  std::string command;
  std::vector<std::string> args = {};
  // Added to the inherited environment (a variable of the same name is replaced).
  std::map<std::string, std::string> env = {};
  std::optional<std::filesystem::path> dossier = std::nullopt;
};

class TransportStdio : public Transport {
 public:
  // Starts the server. Throws ErreurMcp when it cannot be started.
  explicit TransportStdio(const ParametresStdio& parametres);
  ~TransportStdio() override;

  void envoyer(const Json& message, Echeance limite, const Interruptions& interruptions) override;
  // The server's output, its log, and its process descriptor: the end of the server is seen at once,
  // even when something it started still holds its output open.
  std::vector<int> descripteurs() const override;
  void pomper() override;
  bool termine() const override { return sortie_ < 0; }
  std::string raison_fin() const override;
  void annoncer_fin() override;
  // Closes its input, then after a grace period sends SIGTERM, then SIGKILL, to its whole process
  // group; always reaps it, whatever `limite` says, so that no zombie is left.
  void fermer(Echeance limite) override;
  void couper(Echeance limite) override;

  int pid() const { return pid_; }

 private:
  void arreter(Echeance limite, bool poliment);
  bool attendre_fin(Echeance limite) const;
  void liberer();
  void lire_sortie();
  void lire_erreurs();
  void decouper_lignes();

  int pid_ = -1;
  int entree_ = -1;
  int sortie_ = -1;
  int erreurs_ = -1;
  int processus_ = -1;
  std::string tampon_;
  std::size_t examine_ = 0;  // bytes of tampon_ already known to hold no line feed
  std::string fin_erreurs_;
};

}  // namespace velquin::mcp::protocole
