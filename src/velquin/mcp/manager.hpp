#pragma once
// McpManager: connects the enabled servers of the merged configuration, keeps one client session
// per connected server, lists their tools and calls them. Any thread may use it; all protocol work
// runs on the manager's loop thread (boucle.hpp) and callers block with time limits. A server that
// fails, hangs or dies never raises here: it becomes a warning, an `error` status or an error object.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

struct McpServerStatus {
  std::string name;
  bool enabled = true;
  std::string state;      // connected, disabled, error, or pending (workspace file not approved)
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
class BoucleMcp;

class McpManager {
 public:
  explicit McpManager(DelaisMcp delais = {});
  ~McpManager();
  McpManager(const McpManager&) = delete;
  McpManager& operator=(const McpManager&) = delete;

  // The warnings "MCP « name » : failure" of the servers that could not be connected.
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
  std::vector<std::string> charger();
  void fermer_connexions();
  void fixer_workspace(const std::optional<std::string>& workspace);

  const DelaisMcp delais_;
  mutable std::recursive_mutex mutex_;
  Json config_ = Json::object();
  std::vector<std::shared_ptr<ConnexionMcp>> connexions_;
  std::vector<McpServerStatus> statuts_;
  std::shared_ptr<BoucleMcp> boucle_;
  bool demarre_ = false;
  // Readable while a load holds mutex_.
  mutable std::mutex mutex_lecture_;
  std::optional<std::string> workspace_;
  std::vector<std::string> warnings_;
};

}  // namespace velquin::mcp
