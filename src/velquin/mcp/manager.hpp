#pragma once
// McpManager: connects the enabled servers of the merged configuration, keeps one client session
// per connected server, lists their tools and calls them. Any thread may use it; all protocol work
// runs on the manager's loop thread (boucle.hpp) and callers block with time limits. A server that
// fails, hangs or dies never raises here: it becomes a warning, an `erreur` status or an error object.
//
// Loads (start, reload, set_workspace) connect with the manager's lock released, and publish under
// it. While a load connects, the servers of the one before are already closed. Of loads that
// overlap, the one that began last is the one kept: an earlier one closes what it connected and
// publishes nothing. config(), statuses(), tools(), the calls and stop() wait for the loads under
// way, so that they never see half of one; workspace() and warnings() do not.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velquin/support/annulation.hpp"
#include "velquin/support/json.hpp"

namespace velquin::mcp {

using support::Json;

struct McpToolInfo {
  std::string server;
  std::string name;
  std::string description;
  Json input_schema = Json::object();

  // "mcp_" + normalised server + "_" + normalised tool.
  std::string qualified() const;
};

// en_attente: a workspace server whose file the user has not approved as it stands.
enum class EtatServeur { connecte, desactive, erreur, en_attente };

// The word /mcp shows: connected, disabled, error or pending.
std::string_view texte_etat(EtatServeur etat);

struct McpServerStatus {
  std::string name;
  bool enabled = true;
  EtatServeur state = EtatServeur::desactive;
  std::string transport;  // http or stdio
  int tools = 0;
  std::string error;
};

struct DelaisMcp {
  std::chrono::milliseconds demarrage{5'000};
  std::chrono::milliseconds connexion{90'000};
  std::chrono::milliseconds fermeture{30'000};
  std::chrono::milliseconds appel{120'000};
  std::chrono::milliseconds arret{5'000};
};

// One connected server; defined and touched on the loop thread only.
struct ConnexionMcp;
// One load, from its start to its publication; defined in manager.cpp.
struct ChargementMcp;
class BoucleMcp;

class McpManager {
 public:
  explicit McpManager(DelaisMcp delais = {});
  ~McpManager();
  McpManager(const McpManager&) = delete;
  McpManager& operator=(const McpManager&) = delete;

  // The warnings "MCP « name » : failure" of the servers that could not be connected (those of this
  // load, also when a later one replaced it).
  std::vector<std::string> start(const std::optional<std::string>& workspace);
  void stop();
  // A given workspace replaces the current one; none keeps it. Starts the manager when it is not.
  std::vector<std::string> reload(const std::optional<std::string>& workspace = std::nullopt);
  std::vector<std::string> set_workspace(const std::string& workspace);

  std::optional<std::string> workspace() const;
  std::vector<std::string> warnings() const;
  // Name -> entry of the last load, in configuration order.
  Json config() const;
  std::vector<McpServerStatus> statuses() const;
  // All tools of the connected servers, or those of the server of exactly that configured name.
  std::vector<McpToolInfo> tools(const std::string& server = "") const;

  // The result as text for the model; failures as a JSON object with `error`. A requested
  // `annulation` (the user's request cancelled) ends the call at once with the error "appel MCP
  // annulé" (see protocole::SessionClient::appeler_outil); reload() and stop() end the calls in flight
  // at once too, with "connexion fermée".
  std::string call_tool(const std::string& server, const std::string& tool, const Json& arguments,
                        std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                        std::shared_ptr<const support::Annulation> annulation = nullptr);
  std::string call_qualified(const std::string& qualified, const Json& arguments);

  const DelaisMcp& delais() const { return delais_; }

 private:
  // `remplacer`: `workspace` replaces the current one.
  std::vector<std::string> charger(const std::optional<std::string>& workspace, bool remplacer);
  // Connects the configuration's enabled servers on the loop, which it starts when there is one.
  void connecter(ChargementMcp& chargement);
  // Publishes a load that no later one replaced; otherwise closes what it connected.
  void conclure(ChargementMcp& chargement);
  // The lock taken once no load is under way.
  std::unique_lock<std::mutex> apres_chargements() const;
  void fermer(const std::vector<std::shared_ptr<ConnexionMcp>>& connexions,
              const std::shared_ptr<BoucleMcp>& boucle) const;

  const DelaisMcp delais_;
  mutable std::mutex mutex_;
  // Every load takes the next number; only the last one taken may publish.
  std::uint64_t generation_ = 0;
  // Loads under way: stop() waits for them, so that none outlives the loop it connects on.
  int chargements_ = 0;
  mutable std::condition_variable fin_chargement_;
  std::optional<std::string> workspace_;
  Json config_ = Json::object();
  std::vector<std::shared_ptr<ConnexionMcp>> connexions_;  // with the one loop below
  std::vector<McpServerStatus> statuts_;
  std::vector<std::string> warnings_;
  std::shared_ptr<BoucleMcp> boucle_;
};

}  // namespace velquin::mcp
