#include "velquin/mcp/manager.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "commun/aides_tests.hpp"
#include "serveurs/journal_mcp.hpp"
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

  // One fixture server named f that writes down what it receives and its process ids; the files of
  // a previous one are removed first.
  void configurer_suivie(std::vector<std::string> args) const {
    fs::remove(journal_);
    fs::remove(pids_);
    args.insert(args.end(), {"--journal", journal_.string(), "--pids", pids_.string()});
    configurer(Json{{"f", tests::fixture_mcp(std::move(args))}});
  }

  // Its process id, once it has started.
  long pid_serveur() const { return tests::pids_notes(pids_).at(0); }

  bool appel_recu() const { return tests::appel_recu(journal_).has_value(); }

  fs::path journal_ = maison_.chemin() / "journal.jsonl";
  fs::path pids_ = maison_.chemin() / "pids";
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
    EXPECT_EQ(texte_etat(statuts[i].state), attendus[i][1]);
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
  EXPECT_EQ(manager.statuses()[0].state, EtatServeur::connecte);
  const auto debut = std::chrono::steady_clock::now();
  const std::string lent = manager.call_tool("solide", "lent", {{"ms", 3000}}, 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 2s);
  EXPECT_NE(lent.find("délai dépassé"), std::string::npos) << lent;
  // The server answers the next call once its slow one is over.
  EXPECT_EQ(manager.call_tool("solide", "echo", {{"texte", "encore"}}), "encore");
  manager.stop();
  EXPECT_TRUE(restes().empty());
}

// A call the user cancels ends at once and the server hears of it. A server that still answers keeps
// its connection; one stuck in the call, and deaf to SIGTERM, no longer reads its input: it is
// stopped and reaped before the call returns, and the next call fails at once.
TEST_F(ManagerMcp, AnnulationDUnAppelEnVol) {
  struct Cas {
    std::vector<std::string> options;
    bool garde;  // whether the connection and the server are kept
  };
  for (const Cas& cas : {Cas{{"--parallele"}, true}, Cas{{"--sourd"}, false}}) {
    configurer_suivie(cas.options);
    McpManager manager;
    ASSERT_TRUE(manager.start(ws_).empty());
    const long pid = pid_serveur();
    const auto annulation = std::make_shared<support::Annulation>();
    std::chrono::steady_clock::time_point annulee;
    std::jthread annuleur([&] {
      tests::attendre_que([&] { return appel_recu(); });
      annulee = std::chrono::steady_clock::now();
      annulation->demander();
    });
    const std::string resultat = manager.call_tool("f", "lent", {{"ms", 300'000}}, std::nullopt, annulation);
    const auto fin = std::chrono::steady_clock::now();
    annuleur.join();
    EXPECT_EQ(resultat, R"({"error": "appel MCP annulé"})");
    EXPECT_LT(fin - annulee, 5s);
    EXPECT_TRUE(tests::attendre_que([&] { return tests::annulation_recue(journal_); }, 10s))
        << tests::lire(journal_);
    EXPECT_EQ(tests::processus_present(pid), cas.garde);
    EXPECT_EQ(manager.call_tool("f", "echo", {{"texte", "encore"}}),
              cas.garde ? "encore" : R"({"error": "connexion fermée"})");
    manager.stop();
    EXPECT_TRUE(restes().empty());
  }
}

// Reload and stop close the connections under a call in flight without waiting for it: the call ends
// at once, and the server, stuck in it and deaf to its closed input and to SIGTERM, is gone.
TEST_F(ManagerMcp, RechargementEtArretSousUnAppelEnVol) {
  for (const bool recharger : {true, false}) {
    configurer_suivie({"--sourd"});
    McpManager manager;
    ASSERT_TRUE(manager.start(ws_).empty());
    const long pid = pid_serveur();
    std::string resultat;
    std::jthread appel([&] { resultat = manager.call_tool("f", "lent", {{"ms", 300'000}}); });
    ASSERT_TRUE(tests::attendre_que([&] { return appel_recu(); }));
    const auto debut = std::chrono::steady_clock::now();
    if (recharger)
      EXPECT_TRUE(manager.reload().empty());
    else
      manager.stop();
    appel.join();
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 15s) << recharger;
    EXPECT_EQ(resultat, R"({"error": "connexion fermée"})");
    EXPECT_FALSE(tests::processus_present(pid));
    if (recharger) {
      EXPECT_EQ(manager.call_tool("f", "echo", {{"texte", "neuf"}}), "neuf");
    }
    manager.stop();
    EXPECT_TRUE(restes().empty());
  }
}

// A server that dies is reaped at once, idle or in a call, and every call to it fails at once with
// the reason, even when a child it left behind keeps its output open; that child goes too.
TEST_F(ManagerMcp, ServeurMortRecolteAussitot) {
  struct Cas {
    const char* nom;
    std::function<void(McpManager&, long pid)> tuer;
  };
  const Cas cas[] = {
      {"tué au repos", [](McpManager&, long pid) { ::kill(static_cast<pid_t>(pid), SIGKILL); }},
      {"mort en appel, un enfant gardant sa sortie",
       [](McpManager& manager, long) {
         const std::string resultat = manager.call_tool("f", "plantage", {{"orphelin", true}});
         EXPECT_EQ(resultat, R"({"error": "le serveur s'est arrêté"})");
       }},
  };
  for (const Cas& c : cas) {
    configurer_suivie({});
    McpManager manager;
    ASSERT_TRUE(manager.start(ws_).empty());
    const long pid = pid_serveur();
    const auto debut = std::chrono::steady_clock::now();
    c.tuer(manager, pid);
    EXPECT_TRUE(tests::attendre_que([&] { return !tests::processus_present(pid); }, 10s)) << c.nom;
    EXPECT_EQ(manager.call_tool("f", "echo", {{"texte", "x"}}), R"({"error": "le serveur s'est arrêté"})")
        << c.nom;
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 10s) << c.nom;
    EXPECT_EQ(
        tests::attendre_disparition([&] { return tests::vivants_parmi(tests::pids_notes(pids_)); }, 10s),
        std::vector<long>{})
        << c.nom;
    manager.stop();
  }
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
  EXPECT_EQ(manager.statuses()[1].state, EtatServeur::connecte);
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

// A load overtaken while a slow server starts: by a reload, which alone is kept (the server of the
// first load goes, none is left over), or by a stop, which waits for it and leaves nothing running.
TEST_F(ManagerMcp, ConcurrenceChargementRattrapeParUnRechargementOuUnArret) {
  for (const bool recharger : {true, false}) {
    configurer_suivie({"--attente-init", "1500", "--outils", "1"});
    McpManager manager;
    std::vector<std::string> premiers;
    std::jthread premier([&] { premiers = manager.start(ws_); });
    ASSERT_TRUE(tests::attendre_que([&] { return !tests::pids_notes(pids_).empty(); }));
    const long lent = pid_serveur();
    if (recharger) {
      configurer_suivie({"--outils", "3"});
      EXPECT_TRUE(manager.reload().empty());
    } else {
      manager.stop();
    }
    premier.join();
    EXPECT_TRUE(premiers.empty()) << recharger;
    EXPECT_TRUE(tests::attendre_que([&] { return !tests::processus_present(lent); }, 10s)) << recharger;
    const auto statuts = manager.statuses();
    ASSERT_EQ(statuts.size(), recharger ? 1u : 0u);
    EXPECT_EQ(manager.tools().size(), recharger ? 3u : 0u);
    if (recharger) {
      EXPECT_EQ(statuts[0].state, EtatServeur::connecte);
      EXPECT_EQ(manager.call_tool("f", "echo", {{"texte", "neuf"}}), "neuf");
    }
    manager.stop();
    EXPECT_TRUE(restes().empty()) << recharger;
  }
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
