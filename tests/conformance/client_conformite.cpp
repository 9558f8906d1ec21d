// client_conformite URL: the MCP client as the conformance suite drives it. The manager connects to
// URL through a configuration file of a throwaway home, lists the tools, and calls the one the
// scenario (MCP_CONFORMANCE_SCENARIO) expects; the exit status says whether everything succeeded.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "velquin/mcp/config.hpp"
#include "velquin/mcp/manager.hpp"
#include "velquin/support/json.hpp"

namespace {

namespace fs = std::filesystem;
using velquin::support::Json;

constexpr char SERVEUR[] = "conformite";

// The scenario's tool and its arguments; none when the scenario only needs the handshake.
std::optional<std::pair<std::string, Json>> appel_attendu(const std::string& scenario,
                                                          const velquin::mcp::McpManager& manager) {
  if (scenario == "tools_call") return std::pair{std::string("add_numbers"), Json{{"a", 2}, {"b", 3}}};
  const auto outils = manager.tools(SERVEUR);
  if (scenario == "initialize" || outils.empty()) return std::nullopt;
  return std::pair{outils.front().name, Json::object()};
}

int tester(const std::string& url, const std::string& scenario) {
  const auto ecrit = velquin::mcp::sauver_serveur(SERVEUR, Json{{"url", url}}, std::nullopt, false);
  if (const auto* echec = std::get_if<velquin::mcp::EchecConfig>(&ecrit)) {
    std::cerr << echec->message << '\n';
    return 1;
  }
  velquin::mcp::McpManager manager;
  const auto warnings = manager.start(std::nullopt);
  for (const auto& warning : warnings) std::cerr << warning << '\n';
  int statut = warnings.empty() ? 0 : 1;
  if (const auto appel = appel_attendu(scenario, manager); appel && statut == 0) {
    const std::string resultat = manager.call_tool(SERVEUR, appel->first, appel->second);
    std::cout << resultat << '\n';
    const auto objet = velquin::support::lire_objet(resultat);
    if (objet && objet->contains("error")) statut = 1;
  }
  manager.stop();
  return statut;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage : client_conformite URL\n";
    return 2;
  }
  const char* scenario = std::getenv("MCP_CONFORMANCE_SCENARIO");
  char modele[] = "/tmp/velquin-conformite-XXXXXX";
  if (::mkdtemp(modele) == nullptr) return 1;
  ::setenv("HOME", modele, 1);
  const int statut = tester(argv[1], scenario != nullptr ? scenario : "");
  std::error_code ignoree;
  fs::remove_all(modele, ignoree);
  return statut;
}
