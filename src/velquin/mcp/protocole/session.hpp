#pragma once
// One client session with one MCP server over a transport: the handshake, the tools listing with all
// its pages, tool calls. Requests of the server are answered (ping with an empty result, anything
// else with "method not found"), notifications are skipped, and a response may come after any
// number of them. Not thread-safe: the session, its transport and the reactor share one thread.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velquin/mcp/protocole/transport.hpp"

namespace velquin::mcp::protocole {

inline constexpr std::string_view VERSION_PROPOSEE = "2025-11-25";
// The revisions accepted back from a server, newest first.
inline constexpr std::string_view VERSIONS_ACCEPTEES[] = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                          "2024-11-05"};

// The error of a call the user cancelled.
inline constexpr std::string_view APPEL_ANNULE = "appel MCP annulé";

class SessionClient {
 public:
  // The transport joins the reactor, which must outlive the session (it leaves it when closed).
  SessionClient(std::unique_ptr<Transport> transport, Reacteur& reacteur);
  ~SessionClient();
  SessionClient(const SessionClient&) = delete;
  SessionClient& operator=(const SessionClient&) = delete;

  // The handshake in two halves, so that several servers can be started before any is waited for.
  void commencer(Echeance limite);
  // Waits for the initialize result, checks the revision, sends notifications/initialized.
  void terminer(Echeance limite);

  // Every tool of every page, as the server describes them.
  std::vector<Json> lister_outils(Echeance limite);
  // The result object of tools/call. Throws ErreurMcp on a protocol error, a time-out, or an
  // interruption, which ends the wait at once. A call the user cancelled is announced to the server
  // (notifications/cancelled); a stdio server that then fails to answer a ping at once is no longer
  // reading its input and is cut off (Transport::couper). The closing of the connection adds nothing:
  // the close itself follows.
  Json appeler_outil(const std::string& nom, const Json& arguments, Echeance limite,
                     const Interruptions& interruptions = {});

  // See Transport::annoncer_fin.
  void annoncer_fin();
  void fermer(Echeance limite);

  const std::string& version() const { return version_; }
  const Json& infos_serveur() const { return infos_serveur_; }

 private:
  Json demander(std::string_view methode, Json params, Echeance limite,
                const Interruptions& interruptions = {});
  long long envoyer_requete(std::string_view methode, Json params, Echeance limite,
                            const Interruptions& interruptions = {});
  // The response to `id`, an error response included.
  Json attendre(long long id, Echeance limite, const Interruptions& interruptions = {});
  std::optional<std::string> fin_attente(Echeance limite, const Interruptions& interruptions) const;
  [[noreturn]] void renoncer(long long id, const std::string& raison, const Interruptions& interruptions);
  void abandonner(long long id, const support::Annulation* fermeture);
  bool repond_encore(const Interruptions& interruptions);
  void clore(Echeance limite, bool poliment);
  void recevoir(Json message);

  std::unique_ptr<Transport> transport_;
  Reacteur& reacteur_;
  long long prochain_id_ = 1;
  std::optional<long long> initialisation_;
  // The requests still awaited: a response to any other id, a late one included, is dropped.
  std::set<long long> en_attente_;
  std::map<long long, Json> reponses_;
  std::string version_;
  Json infos_serveur_;
  bool ferme_ = false;
};

}  // namespace velquin::mcp::protocole
