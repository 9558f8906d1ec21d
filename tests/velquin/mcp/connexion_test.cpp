// Connections are opened from the validated entry only, against an HTTP fixture that notes what
// reaches it.
#include "velquin/mcp/connexion.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "commun/aides_tests.hpp"
#include "serveurs/serveur_local.hpp"
#include "velquin/mcp/manager.hpp"

namespace velquin::mcp {
namespace {

// The Authorization values that reached the server, one per request.
struct Temoin {
  tests::ServeurLocal serveur;
  std::mutex mutex;
  std::vector<std::string> autorisations;
  bool injecte = false;

  Temoin() {
    const auto noter = [this](const httplib::Request& requete, httplib::Response& reponse) {
      const std::lock_guard verrou(mutex);
      autorisations.push_back(requete.get_header_value("Authorization"));
      injecte = injecte || requete.has_header("X-Injected");
      reponse.status = 404;
    };
    serveur.serveur().Post(".*", noter).Get(".*", noter).Delete(".*", noter);
    serveur.demarrer();
  }
};

// A header value holding CR LF would reach the server as two header lines: the entry is refused with
// the validation message and the server never hears from velquin. The clean row shows that the same
// server, set up the same way, does hear from it otherwise.
TEST(ConnexionMcp, EnTeteAvecRetourALaLigneNAtteintPasLeServeur) {
  const std::string refus =
      "MCP « h » : headers : la valeur de « Authorization » contient un caractère de contrôle";
  for (const std::string valeur : {"Bearer X\r\nX-Injected: yes", "Bearer X"}) {
    const bool refusee = valeur.find('\n') != std::string::npos;
    tests::DossierTemporaire maison;
    const tests::VariableTemporaire home("HOME", maison.chemin().string());
    Temoin temoin;
    const Json entree{{"url", temoin.serveur.hote() + "/mcp"}, {"headers", {{"Authorization", valeur}}}};
    tests::ecrire(maison.chemin() / ".velquin" / "mcp.json", Json{{"mcpServers", {{"h", entree}}}}.dump());
    McpManager manager;
    const std::vector<std::string> warnings = manager.start(std::nullopt);
    ASSERT_EQ(warnings.size(), 1u) << valeur;
    EXPECT_EQ(warnings[0] == refus, refusee) << warnings[0];
    EXPECT_EQ(manager.statuses().at(0).state, EtatServeur::erreur);
    manager.stop();
    const std::lock_guard verrou(temoin.mutex);
    EXPECT_FALSE(temoin.injecte);
    EXPECT_EQ(temoin.autorisations, refusee ? std::vector<std::string>{} : std::vector<std::string>{valeur});
  }
}

}  // namespace
}  // namespace velquin::mcp
