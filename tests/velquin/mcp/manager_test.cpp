#include "velquin/mcp/manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "commun/aides_tests.hpp"
#include "velquin/mcp/banc_mcp.hpp"
#include "velquin/mcp/config.hpp"

namespace velquin::mcp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Threads of this process named velquin-mcp.
int fils_mcp() {
  int n = 0;
  for (const auto& tache : fs::directory_iterator("/proc/self/task")) {
    std::ifstream nom(tache.path() / "comm");
    std::string texte;
    std::getline(nom, texte);
    n += texte == "velquin-mcp";
  }
  return n;
}

class ManagerMcp : public tests::BancMcp {
 protected:
  // One fixture server named f.
  void demarrer_une_fixture(McpManager& manager) const {
    configurer(Json{{"f", tests::fixture_mcp()}});
    ASSERT_TRUE(manager.start(ws_).empty());
  }

  // The servers run in the workspace: what is left there once the manager has stopped leaked.
  std::vector<long> restes() const {
    return tests::attendre_disparition([this] { return tests::processus_dans(projet_.chemin()); });
  }
};

TEST_F(ManagerMcp, SansConfigurationNiFilNiProcessus) {
  McpManager manager;
  EXPECT_TRUE(manager.start(ws_).empty());
  EXPECT_TRUE(manager.statuses().empty());
  EXPECT_TRUE(manager.tools().empty());
  EXPECT_EQ(fils_mcp(), 0);
}

TEST_F(ManagerMcp, StatutsDansLOrdreDeLaConfiguration) {
  const fs::path temoin = projet_.chemin() / "lance";
  Json serveurs = Json::object();
  serveurs["un"] = tests::fixture_mcp();
  serveurs["éteint"] = {
      {"command", "/bin/sh"}, {"args", {"-c", "touch " + temoin.string()}}, {"enabled", false}};
  serveurs["absent"] = {{"command", "velquin-serveur-qui-n-existe-pas"}};
  serveurs["web"] = {{"url", "http://127.0.0.1:1/mcp"}, {"enabled", 0}};
  serveurs["deux"] = tests::fixture_mcp({"--outils", "3"});
  configurer(serveurs);
  McpManager manager;
  const auto warnings = manager.start(ws_);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "MCP « absent » : impossible de lancer velquin-serveur-qui-n-existe-pas : programme introuvable");
  const auto statuts = manager.statuses();
  ASSERT_EQ(statuts.size(), 5u);
  const std::string attendus[][3] = {{"un", "connected", "stdio"},
                                     {"éteint", "disabled", "stdio"},
                                     {"absent", "error", "stdio"},
                                     {"web", "disabled", "http"},
                                     {"deux", "connected", "stdio"}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(statuts[i].name, attendus[i][0]);
    EXPECT_EQ(statuts[i].state, attendus[i][1]);
    EXPECT_EQ(statuts[i].transport, attendus[i][2]);
  }
  EXPECT_FALSE(statuts[1].enabled);
  EXPECT_TRUE(statuts[2].enabled);
  EXPECT_EQ(statuts[0].tools, 10);
  EXPECT_EQ(statuts[4].tools, 3);
  EXPECT_FALSE(fs::exists(temoin));
  EXPECT_EQ(manager.tools().size(), 13u);
  EXPECT_EQ(manager.tools("deux").size(), 3u);
  EXPECT_EQ(manager.tools("deux ").size(), 0u);
  EXPECT_EQ(manager.tools().back().qualified(), "mcp_deux_outil_2");
  manager.stop();
  EXPECT_TRUE(restes().empty());
  EXPECT_EQ(fils_mcp(), 0);
}

TEST_F(ManagerMcp, ResultatsDesAppels) {
  const std::string TROP_IMBRIQUE =
      R"j({"error": "erreur -32700 : JSON trop imbriqué (plus de 512 niveaux)"})j";
  McpManager manager;
  demarrer_une_fixture(manager);
  struct Cas {
    std::string outil;
    Json arguments;
    std::string attendu;
  };
  const Cas cas[] = {
      {"echo", {{"texte", "là-bas 𝄞"}}, "là-bas 𝄞"},
      {"arguments", {{"a", 1}, {"b", nullptr}, {"c", "é"}}, R"({"a":1,"c":"é"})"},
      {"structure", Json::object(),
       R"({"structured": {"valeur": 42, "unité": "µs"}, "content": "{\"valeur\": 42}"})"},
      {"erreur_json", Json::object(), R"({"error": "E1: boom"})"},
      {"erreur_vide", Json::object(), R"({"error": "erreur MCP"})"},
      {"nope", Json::object(), R"({"error": "MCP error -32602: Tool nope not found"})"},
      // The response nests two levels above its structured content: 510 arrays reach the limit.
      {"profond",
       {{"n", 510}},
       R"({"structured": )" + std::string(510, '[') + std::string(510, ']') + R"(, "content": "profond"})"},
      {"profond", {{"n", 511}}, TROP_IMBRIQUE},
      {"profond", {{"n", 100'000}}, TROP_IMBRIQUE},
  };
  for (const auto& c : cas)
    EXPECT_EQ(manager.call_tool("f", c.outil, c.arguments), c.attendu) << c.outil << " " << c.arguments;
  EXPECT_EQ(manager.call_qualified("mcp_f_echo", {{"texte", "q"}}), "q");
  EXPECT_EQ(manager.call_qualified("mcp_f_rien", {}), R"({"error": "outil MCP inconnu: mcp_f_rien"})");
  EXPECT_EQ(manager.call_tool("autre", "echo", {}), R"({"error": "serveur MCP non connecté: autre"})");

  const std::string gros = manager.call_tool("f", "gros", {{"n", 10'000'000}});
  EXPECT_GE(gros.size(), 10'000'000u);
  EXPECT_EQ(gros.substr(0, 11), "é€𝄞a\n");
}

// A server that dies in a call, or hangs, costs that call an error object and nothing else.
TEST_F(ManagerMcp, PlantageEtLenteurNArretentRien) {
  Json serveurs = Json::object();
  serveurs["fragile"] = tests::fixture_mcp();
  serveurs["solide"] = tests::fixture_mcp();
  configurer(serveurs);
  McpManager manager;
  ASSERT_TRUE(manager.start(ws_).empty());
  const std::string plantage = manager.call_tool("fragile", "plantage", {});
  EXPECT_EQ(plantage.rfind(R"({"error": "le serveur s'est arrêté)", 0), 0u) << plantage;
  EXPECT_EQ(manager.call_tool("fragile", "echo", {{"texte", "x"}}).rfind(R"({"error": )", 0), 0u);
  EXPECT_EQ(manager.statuses()[0].state, "connected");
  const auto debut = std::chrono::steady_clock::now();
  const std::string lent = manager.call_tool("solide", "lent", {{"ms", 3000}}, 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 2s);
  EXPECT_NE(lent.find("délai dépassé"), std::string::npos) << lent;
  // The server answers the next call once its slow one is over.
  EXPECT_EQ(manager.call_tool("solide", "echo", {{"texte", "encore"}}), "encore");
  manager.stop();
  EXPECT_TRUE(restes().empty());
}

TEST_F(ManagerMcp, ServeurMuetLimiteParSonDelaiLesAutresConnectes) {
  Json serveurs = Json::object();
  serveurs["muet"] = tests::fixture_mcp({"--muet"});
  serveurs["bavard"] = tests::fixture_mcp({"--bruit"});
  configurer(serveurs);
  McpManager manager(DelaisMcp{.connexion = 800ms});
  const auto debut = std::chrono::steady_clock::now();
  const auto warnings = manager.start(ws_);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 4s);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("MCP « muet » : délai dépassé", 0), 0u) << warnings[0];
  EXPECT_EQ(manager.statuses()[1].state, "connected");
  EXPECT_EQ(manager.call_tool("bavard", "echo", {{"texte", "ok"}}), "ok");
  manager.stop();
  EXPECT_TRUE(restes().empty());
}

TEST_F(ManagerMcp, RechargementEtChangementDeWorkspace) {
  Json global = Json::object();
  global["g"] = tests::fixture_mcp({"--outils", "2"});
  configurer(global, false);
  McpManager manager;
  EXPECT_TRUE(manager.start(std::nullopt).empty());
  EXPECT_EQ(manager.tools().size(), 2u);
  Json local = Json::object();
  local["g"] = tests::fixture_mcp({"--outils", "1"});
  local["l"] = tests::fixture_mcp({"--outils", "4"});
  configurer(local);
  EXPECT_TRUE(manager.set_workspace(ws_).empty());
  EXPECT_EQ(manager.workspace(), fs::canonical(ws_).string());
  EXPECT_EQ(manager.tools().size(), 5u);
  EXPECT_EQ(manager.config().size(), 2u);
  // A stopped manager starts again on reload.
  manager.stop();
  EXPECT_TRUE(manager.statuses().empty());
  EXPECT_TRUE(manager.reload().empty());
  EXPECT_EQ(manager.tools().size(), 5u);
  manager.stop();
  EXPECT_TRUE(restes().empty());
}

// Calls from several threads while the configuration is reloaded: each gets the server's answer, or
// an error object when a reload closed its connection under it; nothing else.
TEST_F(ManagerMcp, ConcurrenceAppelsPendantDesRechargements) {
  McpManager manager;
  demarrer_une_fixture(manager);
  std::atomic<int> reponses{0};
  std::atomic<int> erreurs{0};
  std::vector<std::thread> fils;
  for (int t = 0; t < 4; ++t) {
    fils.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const std::string texte = std::to_string(t) + "-" + std::to_string(i);
        const std::string resultat = manager.call_tool("f", "echo", {{"texte", texte}});
        if (resultat == texte) {
          ++reponses;
        } else if (resultat.rfind(R"({"error": )", 0) == 0) {
          ++erreurs;
        }
      }
    });
  }
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(manager.reload().empty());
  for (auto& fil : fils) fil.join();
  EXPECT_EQ(reponses + erreurs, 80);
  EXPECT_GT(reponses, 0);
  manager.stop();
  EXPECT_TRUE(restes().empty());
}

}  // namespace
}  // namespace velquin::mcp
