// mcp FIXTURE_MCP [N]: the round trip of a tool call through the MCP manager, set against the same
// exchange done by hand on the server's pipes (the server's own time plus the bare pipe transfers).
// Prints two medians in microseconds: "direct" and "manager".
// mcp --demarrage R WS...: the time McpManager::start takes on each workspace (its .velquin/mcp.json),
// the workspaces taken in turn R times; prints one median in milliseconds per workspace.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "velquin/mcp/manager.hpp"
#include "velquin/support/json.hpp"
#include "velquin/support/processus.hpp"

namespace {

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;
using velquin::support::Json;

double mediane(std::vector<double> mesures) {
  std::ranges::sort(mesures);
  return mesures[mesures.size() / 2];
}

// One line written, one line read back, blocking: the least any client can do.
double direct(const std::string& fixture, int n) {
  velquin::support::Lancement lancement;
  lancement.argv = {fixture};
  const auto enfant = velquin::support::lancer_converse(lancement);
  std::string tampon;
  const auto echanger = [&](const std::string& ligne) {
    if (!ligne.empty() && ::write(enfant.entree, ligne.data(), ligne.size()) < 0) std::exit(1);
    char morceau[4096];
    while (tampon.find('\n') == std::string::npos) {
      const auto lus = ::read(enfant.sortie, morceau, sizeof morceau);
      if (lus <= 0) std::exit(1);
      tampon.append(morceau, static_cast<std::size_t>(lus));
    }
    std::string recu = tampon.substr(0, tampon.find('\n'));
    tampon.erase(0, recu.size() + 1);
    return recu;
  };
  echanger(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})"
           "\n");
  std::vector<double> mesures;
  for (int i = 1; i <= n; ++i) {
    const std::string requete =
        R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
        R"(,"method":"tools/call","params":{"name":"echo","arguments":{"texte":"x"}}})"
        "\n";
    const auto debut = Horloge::now();
    echanger(requete);  // the log notification
    echanger("");       // the response
    mesures.push_back(std::chrono::duration<double, std::micro>(Horloge::now() - debut).count());
  }
  ::close(enfant.entree);
  ::close(enfant.sortie);
  ::close(enfant.erreurs);
  velquin::support::recolter_enfant(enfant.pid);
  return mediane(mesures);
}

double manager(const std::string& fixture, int n) {
  char modele[] = "/tmp/velquin-bench-mcp-XXXXXX";
  if (::mkdtemp(modele) == nullptr) std::exit(1);
  ::setenv("HOME", modele, 1);
  fs::create_directories(fs::path(modele) / ".velquin");
  const Json config{{"mcpServers", {{"f", {{"command", fixture}}}}}};
  std::FILE* fichier = std::fopen((fs::path(modele) / ".velquin" / "mcp.json").c_str(), "w");
  std::fputs(config.dump().c_str(), fichier);
  std::fclose(fichier);
  velquin::mcp::McpManager gestionnaire;
  if (!gestionnaire.start(std::nullopt).empty()) std::exit(1);
  std::vector<double> mesures;
  for (int i = 0; i < n; ++i) {
    const auto debut = Horloge::now();
    if (gestionnaire.call_tool("f", "echo", Json{{"texte", "x"}}) != "x") std::exit(1);
    mesures.push_back(std::chrono::duration<double, std::micro>(Horloge::now() - debut).count());
  }
  gestionnaire.stop();
  fs::remove_all(modele);
  return mediane(mesures);
}

}  // namespace

// Start-up until the first call could be sent: every server connected and its tools listed.
void demarrages(int tours, const std::vector<std::string>& espaces) {
  std::vector<std::vector<double>> mesures(espaces.size());
  for (int tour = 0; tour < tours; ++tour) {
    for (std::size_t i = 0; i < espaces.size(); ++i) {
      velquin::mcp::McpManager gestionnaire;
      const auto debut = Horloge::now();
      if (!gestionnaire.start(espaces[i]).empty()) std::exit(1);
      mesures[i].push_back(std::chrono::duration<double, std::milli>(Horloge::now() - debut).count());
      gestionnaire.stop();
    }
  }
  for (std::size_t i = 0; i < espaces.size(); ++i)
    std::cout << espaces[i] << " " << mediane(mesures[i]) << "\n";
}

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "--demarrage") {
    demarrages(std::atoi(argv[2]), std::vector<std::string>(argv + 3, argv + argc));
    return 0;
  }
  if (argc < 2) {
    std::cerr << "usage : mcp FIXTURE_MCP [N]\n";
    return 2;
  }
  const int n = argc > 2 ? std::atoi(argv[2]) : 2000;
  std::cout << "direct " << direct(argv[1], n) << "\nmanager " << manager(argv[1], n) << "\n";
  return 0;
}
