// The built executable with MCP servers configured in its workspace: warnings at start, and no
// server left behind whatever way the process ends.
#include <gtest/gtest.h>

#include "commun/aides_tests.hpp"
#include "serveurs/fixture_ollama.hpp"
#include "velquin/mcp/config.hpp"
#include "velquin/support/json.hpp"

namespace velquin::cli {
namespace {

using namespace std::chrono_literals;
using support::Json;

TEST(LancementMcp, AvertissementsEtServeursArretesAChaqueSortie) {
  tests::DossierTemporaire maison;
  tests::DossierTemporaire projet;
  const Json serveurs = {{"f", {{"command", tests::binaire_fixture_mcp()}}},
                         {"absent", {{"command", "velquin-serveur-qui-n-existe-pas"}}}};
  tests::ecrire(projet.chemin() / ".velquin" / "mcp.json", Json{{"mcpServers", serveurs}}.dump());
  {
    const tests::VariableTemporaire home("HOME", maison.chemin().string());
    EXPECT_TRUE(
        std::holds_alternative<mcp::WorkspaceApprouve>(mcp::approuver_workspace(projet.chemin().string())));
  }
  tests::FixtureOllama modele(Json::array({{{"texte", "trop tard"}, {"delai_ms", 20000}}}));
  struct Cas {
    std::string hote;
    std::optional<std::chrono::milliseconds> sigint;
    int statut;
  };
  // A model server that is down (status 1), then Ctrl-C during the request (status 130).
  for (const Cas& cas : {Cas{"http://127.0.0.1:1", std::nullopt, 1}, Cas{modele.hote(), 1500ms, 130}}) {
    const auto r = tests::executer_processus(
        {tests::binaire_velquin(), "--plain", "-w", projet.chemin().string(), "bonjour"},
        {{"OLLAMA_HOST", cas.hote}, {"HOME", maison.chemin().string()}}, "", 30s, projet.chemin(),
        {"OLLAMA_MODEL", "VELQUIN_WORKSPACE"}, cas.sigint);
    EXPECT_EQ(r.statut, cas.statut) << r.erreurs;
    EXPECT_EQ(r.erreurs.rfind("MCP « absent » : impossible de lancer velquin-serveur-qui-n-existe-pas : "
                              "programme introuvable\n",
                              0),
              0u)
        << r.erreurs;
    EXPECT_TRUE(tests::attendre_disparition([&] { return tests::processus_dans(projet.chemin()); }).empty());
  }
}

// A configuration nested 100,000 deep, in a cloned workspace or the user's own file, is ignored with a
// warning: velquin starts and answers.
TEST(LancementMcp, ConfigurationTropImbriqueeIgnoreeAvecAvertissement) {
  for (const bool dans_workspace : {true, false}) {
    tests::DossierTemporaire maison;
    tests::DossierTemporaire projet;
    const auto base = dans_workspace ? projet.chemin() : maison.chemin();
    tests::ecrire(base / ".velquin" / "mcp.json", std::string(100'000, '['));
    tests::FixtureOllama modele(Json::array({{{"texte", "salut"}}}));
    const auto r = tests::executer_processus(
        {tests::binaire_velquin(), "--plain", "-w", projet.chemin().string(), "bonjour"},
        {{"OLLAMA_HOST", modele.hote()}, {"HOME", maison.chemin().string()}}, "", 30s, projet.chemin(),
        {"OLLAMA_MODEL", "VELQUIN_WORKSPACE"});
    EXPECT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_NE(r.sortie.find("salut"), std::string::npos) << r.sortie;
    EXPECT_NE(r.erreurs.find("MCP : "), std::string::npos) << r.erreurs;
    EXPECT_NE(r.erreurs.find(".velquin/mcp.json ignoré : JSON trop imbriqué (plus de 512 niveaux)\n"),
              std::string::npos)
        << r.erreurs;
  }
}

// A tool result nested 100,000 deep reaches the model as an error result; velquin carries on.
TEST(LancementMcp, ResultatTropImbriqueDevientUneErreurPourLeModele) {
  tests::DossierTemporaire maison;
  tests::DossierTemporaire projet;
  tests::ecrire(maison.chemin() / ".velquin" / "mcp.json",
                Json{{"mcpServers", {{"f", {{"command", tests::binaire_fixture_mcp()}}}}}}.dump());
  tests::FixtureOllama modele(
      Json::array({{{"appels", Json::array({{{"nom", "mcp_f_profond"}, {"arguments", {{"n", 100'000}}}}})}},
                   {{"texte", "vu"}}}));
  const auto r = tests::executer_processus(
      {tests::binaire_velquin(), "--plain", "-w", projet.chemin().string(), "appelle"},
      {{"OLLAMA_HOST", modele.hote()}, {"HOME", maison.chemin().string()}}, "", 60s, projet.chemin(),
      {"OLLAMA_MODEL", "VELQUIN_WORKSPACE"});
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("vu"), std::string::npos) << r.sortie;
  const auto requetes = modele.requetes();
  ASSERT_EQ(requetes.size(), 2u);
  const Json& resultat = requetes[1]["messages"].back();
  EXPECT_EQ(resultat["role"], "tool");
  EXPECT_EQ(resultat["content"],
            R"j({"error": "erreur -32700 : JSON trop imbriqué (plus de 512 niveaux)"})j");
}

}  // namespace
}  // namespace velquin::cli
