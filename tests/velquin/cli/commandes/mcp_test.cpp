// /mcp against a real manager and the fixture server on a temporary home and workspace.
#include "velquin/cli/commandes/mcp.hpp"

#include <gtest/gtest.h>

#include "commun/aides_tests.hpp"
#include "velquin/cli/commandes/banc_commandes.hpp"

namespace velquin::cli::commandes {
namespace {

namespace fs = std::filesystem;
using support::Json;

// A bench whose session has an MCP manager (or none), started on its workspace with no server.
struct BancMcp : Banc {
  std::shared_ptr<mcp::McpManager> manager;

  explicit BancMcp(bool avec_manager = true)
      : Banc(false, avec_manager ? std::make_shared<mcp::McpManager>() : nullptr), manager(session->mcp) {
    if (manager) manager->start(ws().string());
  }
  ~BancMcp() {
    if (manager) manager->stop();
  }
  BancMcp(const BancMcp&) = delete;
  BancMcp& operator=(const BancMcp&) = delete;

  fs::path global() const { return maison.chemin() / ".velquin" / "mcp.json"; }
  fs::path local() const { return ws() / ".velquin" / "mcp.json"; }
  Json fichier(const fs::path& chemin) const { return Json::parse(tests::lire(chemin))["mcpServers"]; }
};

const std::string FIXTURE = tests::binaire_fixture_mcp();

bool offert(const agent::Agent& agent, const std::string& nom) {
  const auto noms = agent.outils().names();
  return std::ranges::find(noms, nom) != noms.end();
}

TEST(CommandeMcp, AjoutsEtFichiers) {
  BancMcp banc;
  EXPECT_EQ(banc("/mcp").sortie, "Aucun serveur MCP configuré. /mcp add …\n\n");
  EXPECT_EQ(banc("/mcp list").sortie, "Config MCP vide (global + workspace).\n\n");

  auto r = banc("/mcp add docs --url http://127.0.0.1:1/mcp --header Authorization=Bearer=x --header sans");
  EXPECT_EQ(r.sortie, "Serveur « docs » enregistré → " + banc.global().string() + "\n\n");
  EXPECT_EQ(r.erreurs.rfind("MCP « docs » : ", 0), 0u) << r.erreurs;
  EXPECT_EQ(
      banc.fichier(banc.global())["docs"].dump(),
      R"({"enabled":true,"url":"http://127.0.0.1:1/mcp","headers":{"Authorization":"Bearer=x"},"env":{}})");

  banc("/mcp add srv -- tool --port 3");
  EXPECT_EQ(banc.fichier(banc.global())["srv"]["args"].dump(), R"(["--port","3"])");
  banc("/mcp add srv2 tool arg");
  EXPECT_EQ(banc.fichier(banc.global())["srv2"]["command"], "tool");
  EXPECT_EQ(banc.fichier(banc.global())["srv2"]["args"].dump(), R"(["arg"])");
  banc("/mcp add loc --workspace -- tool a -w b");
  EXPECT_EQ(banc.fichier(banc.local())["loc"]["args"].dump(), R"(["a","b"])");
  EXPECT_FALSE(banc.fichier(banc.global()).contains("loc"));

  const std::pair<std::string, std::string> erreurs[] = {
      {"/mcp add srv", "Précise -- <cmd> … ou --url <url>\n"},
      {"/mcp add srv --", "Commande stdio manquante après --\n"},
      {"/mcp add srv --url", "--url requiert une URL\n"},
      {"/mcp add -w",
       "Usage : /mcp add <nom> -- <cmd> [args…]  |  /mcp add <nom> --url <url>  [--workspace]\n"},
      {"/mcp remove", "Usage : /mcp remove <nom> [--workspace]\n"},
      {"/mcp enable", "Usage : /mcp enable <nom> [--workspace]\n"},
      {"/mcp disable nulle-part", "Serveur inconnu : nulle-part\n"},
      {"/mcp remove nulle-part -w", "Serveur inconnu : nulle-part\n"},
      {"/mcp frobnique",
       "Usage : /mcp status | list | add | remove | enable | disable | tools | reload | trust\n"},
  };
  for (const auto& [ligne, attendu] : erreurs) EXPECT_EQ(banc(ligne).erreurs, attendu) << ligne;

  // Held only in the global file: removed from there, with the workspace flag all the same.
  EXPECT_EQ(banc("/mcp remove srv2 --ws").sortie,
            "Serveur « srv2 » retiré de " + banc.global().string() + "\n\n");
  EXPECT_FALSE(banc.fichier(banc.global()).contains("srv2"));
}

// A workspace file that came with the project starts nothing until the user approves it as it stands;
// any later change to it, even through /mcp, asks again.
TEST(CommandeMcp, ServeursDuWorkspaceAttendentLApprobation) {
  BancMcp banc;
  EXPECT_EQ(banc("/mcp trust").erreurs, "Aucun fichier MCP dans ce workspace.\n");
  const Json serveurs{{"f", {{"command", FIXTURE}, {"args", {"--outils", "1"}}}}};
  tests::ecrire(banc.local(), Json{{"mcpServers", serveurs}}.dump());
  const std::string attente =
      "en attente d'approbation : vérifiez " + banc.local().string() + " puis tapez /mcp trust";
  EXPECT_EQ(banc("/mcp reload").erreurs, "MCP « f » : " + attente + "\n");
  EXPECT_EQ(banc("/mcp").sortie, "Serveurs MCP :\n  · f [stdio/on] pending — " + attente + "\n\n");
  EXPECT_FALSE(offert(*banc.agent, "mcp_f_outil_0"));
  EXPECT_TRUE(tests::processus_dans(banc.ws()).empty());

  // Added by the user to a file they have not approved: the file stays unapproved, as a whole.
  banc("/mcp add g -w -- " + FIXTURE);
  EXPECT_NE(banc("/mcp").sortie.find("  · g [stdio/on] pending"), std::string::npos);

  const auto r = banc("/mcp trust");
  EXPECT_EQ(r.sortie, "Serveurs MCP du workspace approuvés (" + banc.local().string() +
                          ") :\n  · f cmd=" + FIXTURE + " --outils 1\n  · g cmd=" + FIXTURE + "\n\n");
  EXPECT_EQ(r.erreurs, "");
  EXPECT_TRUE(offert(*banc.agent, "mcp_f_outil_0"));
  // The user's own changes to an approved file keep it approved.
  banc("/mcp disable g -w");
  EXPECT_EQ(banc("/mcp").sortie,
            "Serveurs MCP :\n  · f [stdio/on] connected, 1 outil(s)\n  · g [stdio/off] disabled\n\n");

  tests::ecrire(banc.local(), Json{{"mcpServers", serveurs}}.dump(2));
  EXPECT_EQ(banc("/mcp reload").erreurs, "MCP « f » : " + attente + "\n");
  EXPECT_FALSE(offert(*banc.agent, "mcp_f_outil_0"));
}

// What /mcp trust shows is what will start: the env keys a process gets and the header names every
// request carries, never their values, which the approval covers all the same.
TEST(CommandeMcp, TrustMontreLesNomsTransmisSansLeursValeurs) {
  BancMcp banc;
  const Json serveurs{
      {"f",
       {{"command", FIXTURE}, {"args", {"--outils", "1"}}, {"env", {{"JETON", "s3cret-env"}, {"B", 1}}}}},
      {"h",
       {{"url", " http://127.0.0.1:1/mcp "},
        {"headers", {{"Authorization", "Bearer s3cret-entete"}}},
        {"env", {{"INUTILE", "v"}}}}},
      {"g", {{"command", FIXTURE}, {"env", Json::object()}}}};
  tests::ecrire(banc.local(), Json{{"mcpServers", serveurs}}.dump());
  EXPECT_EQ(banc("/mcp trust").sortie,
            "Serveurs MCP du workspace approuvés (" + banc.local().string() + ") :\n  · f cmd=" + FIXTURE +
                " --outils 1 ; env : JETON, B\n  · h url=http://127.0.0.1:1/mcp ; headers : Authorization\n"
                "  · g cmd=" +
                FIXTURE +
                "\nValeurs de env et headers non affichées, mais approuvées elles aussi : tout changement du "
                "fichier redemande /mcp trust.\n\n");
}

TEST(CommandeMcp, EtatsOutilsEtDesactivation) {
  BancMcp banc;
  banc("/mcp add fixe -- " + FIXTURE);
  banc("/mcp add petit -w -- " + FIXTURE + " --outils 2");
  EXPECT_TRUE(offert(*banc.agent, "mcp_fixe_echo"));
  EXPECT_EQ(banc("/mcp st").sortie,
            "Serveurs MCP :\n  · fixe [stdio/on] connected, 10 outil(s)\n  · petit [stdio/on] connected, 2 "
            "outil(s)\n\n");
  EXPECT_EQ(banc("/mcp list").sortie, "Config fusionnée :\n  · fixe [on] cmd=" + FIXTURE +
                                          "\n  · petit [on] cmd=" + FIXTURE + " --outils 2\n\n");
  const std::string outils = banc("/mcp tools petit").sortie;
  EXPECT_EQ(
      outils,
      "Outils MCP :\n  · mcp_petit_outil_0 — Outil numéro 0\n  · mcp_petit_outil_1 — Outil numéro 1\n\n");
  EXPECT_EQ(banc("/mcp tools inconnu").sortie, "Aucun outil MCP connecté. (inconnu)\n\n");

  const auto r = banc("/mcp disable fixe");
  EXPECT_EQ(r.sortie, "Serveur « fixe » désactivé → " + banc.global().string() + "\n\n");
  EXPECT_EQ(banc("/mcp status").sortie,
            "Serveurs MCP :\n  · fixe [stdio/off] disabled\n  · petit [stdio/on] connected, 2 outil(s)\n\n");
  EXPECT_FALSE(offert(*banc.agent, "mcp_fixe_echo"));
  EXPECT_EQ(banc("/mcp enable fixe").sortie, "Serveur « fixe » activé → " + banc.global().string() + "\n\n");
  EXPECT_EQ(banc("/mcp reload").sortie, "MCP rechargé — 12 outil(s) exposé(s).\n\n");

  // A failing server after a change: the change stays, the failure is a warning after the message.
  const auto panne = banc("/mcp add panne -- velquin-serveur-qui-n-existe-pas");
  EXPECT_EQ(
      panne.erreurs,
      "MCP « panne » : impossible de lancer velquin-serveur-qui-n-existe-pas : programme introuvable\n");
  EXPECT_NE(banc("/mcp").sortie.find("  · panne [stdio/on] error — impossible de lancer"), std::string::npos);
}

// 100 characters, a line feed among them: shown on one line, cut to 77 characters and "…".
TEST(CommandeMcp, DescriptionsLonguesCoupees) {
  BancMcp banc;
  const std::string description = "  " + std::string(50, 'e') + "é\n" + std::string(48, 'z') + "  ";
  tests::ecrire(
      banc.local(),
      Json{{"mcpServers",
            {{"f", {{"command", FIXTURE}, {"args", {"--outils", "1", "--description", description}}}}}}}
          .dump());
  banc("/mcp trust");
  const std::string attendu = std::string(50, 'e') + "é " + std::string(25, 'z') + "…";
  EXPECT_EQ(banc("/mcp tools").sortie, "Outils MCP :\n  · mcp_f_outil_0 — " + attendu + "\n\n");
}

TEST(CommandeMcp, SansManager) {
  BancMcp banc(false);
  for (const std::string ligne : {"/mcp", "/mcp list", "/mcp tools", "/mcp reload"})
    EXPECT_EQ(banc(ligne).erreurs, "Client MCP indisponible dans cette session.\n") << ligne;
}

}  // namespace
}  // namespace velquin::cli::commandes
