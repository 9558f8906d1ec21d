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

}  // namespace
}  // namespace velquin::cli
