// The built executable with an MCP server busy in a call, stuck in it, deaf to its closed input, or
// dying: Ctrl-C, quit, /mcp reload and the termination signals end promptly, the server hears of a
// cancelled call, and no server process is left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "commun/aides_tests.hpp"
#include "commun/terminal_tests.hpp"
#include "serveurs/fixture_ollama.hpp"
#include "serveurs/journal_mcp.hpp"
#include "velquin/support/json.hpp"

namespace velquin::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::Json;

// A home whose MCP configuration names one fixture server, f, that writes down what it receives and
// its process ids; and a project folder to work in.
class BancArretMcp {
 public:
  explicit BancArretMcp(std::vector<std::string> options) {
    options.insert(options.end(), {"--journal", journal().string(), "--pids", pids().string()});
    const Json serveur{{"command", tests::binaire_fixture_mcp()}, {"args", options}};
    tests::ecrire(maison_.chemin() / ".velquin" / "mcp.json", Json{{"mcpServers", {{"f", serveur}}}}.dump());
  }
  // A failing test leaves no server behind either.
  ~BancArretMcp() {
    for (const long pid : tests::vivants_parmi(tests::pids_notes(pids())))
      ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  BancArretMcp(const BancArretMcp&) = delete;
  BancArretMcp& operator=(const BancArretMcp&) = delete;

  fs::path journal() const { return maison_.chemin() / "journal.jsonl"; }
  fs::path pids() const { return maison_.chemin() / "pids"; }
  std::string projet() const { return projet_.chemin().string(); }
  std::vector<std::pair<std::string, std::string>> env(const std::string& hote) const {
    return {{"OLLAMA_HOST", hote}, {"HOME", maison_.chemin().string()}};
  }
  bool appel_recu() const { return tests::appel_recu(journal()).has_value(); }
  // The server's processes still alive; the last may have just been killed.
  std::vector<long> restes() const {
    return tests::attendre_disparition([this] { return tests::vivants_parmi(tests::pids_notes(pids())); },
                                       10s);
  }

 private:
  tests::DossierTemporaire maison_;
  tests::DossierTemporaire projet_;
};

// The model calls a tool of f, then answers "fini".
Json script_appel(const std::string& outil, const Json& arguments) {
  const Json appel{{"nom", "mcp_f_" + outil}, {"arguments", arguments}};
  return Json::array({{{"appels", Json::array({appel})}}, {{"texte", "fini"}}});
}

// A call that would hold the server for five minutes.
const Json CINQ_MINUTES = {{"ms", 300'000}};

// Ctrl-C during the call: velquin exits at once with status 130, the server has received
// notifications/cancelled for the call, and it is gone, whether it went on serving (each call on
// its own thread) or was stuck in the call and had to be stopped.
TEST(LancementMcpArret, CtrlCPendantUnAppel) {
  for (const auto& options : std::vector<std::vector<std::string>>{{"--parallele"}, {}}) {
    const BancArretMcp banc(options);
    tests::FixtureOllama modele(script_appel("lent", CINQ_MINUTES));
    const auto sortie = tests::dans_un_terminal(
        {"--plain", "-w", banc.projet(), "appelle"}, banc.env(modele.hote()),
        {{.apres = "", .touches = "\x03", .quand = [&] { return banc.appel_recu(); }}});
    EXPECT_EQ(sortie.statut, 130) << sortie.texte;
    ASSERT_EQ(sortie.touches_tapees.size(), 1u) << sortie.texte;
    EXPECT_LT(sortie.fin - sortie.touches_tapees[0], 5s) << options.size();
    EXPECT_TRUE(tests::annulation_recue(banc.journal())) << tests::lire(banc.journal());
    EXPECT_EQ(banc.restes(), std::vector<long>{});
  }
}

// In the loop, a line typed during the call replaces the request: "quit" leaves at once, "/mcp
// reload" gives the prompt back at once with a new server. The server, stuck in the call, heard of
// the cancellation and is gone.
TEST(LancementMcpArret, QuitterOuRechargerPendantUnAppel) {
  for (const std::string ligne : {"quit", "/mcp reload"}) {
    const bool quitter = ligne == "quit";
    const BancArretMcp banc({});
    tests::FixtureOllama modele(script_appel("lent", CINQ_MINUTES));
    std::vector<tests::Reaction> reactions = {
        {.apres = "$ ", .touches = "appelle\r"},
        {.apres = "", .touches = ligne + "\r", .en_cbreak = true, .quand = [&] { return banc.appel_recu(); }},
    };
    if (!quitter) reactions.push_back({.apres = "$ ", .touches = "quit\r"});
    const auto sortie =
        tests::dans_un_terminal({"--plain", "-w", banc.projet()}, banc.env(modele.hote()), reactions);
    EXPECT_EQ(sortie.statut, 0) << sortie.texte;
    ASSERT_EQ(sortie.touches_tapees.size(), reactions.size()) << sortie.texte;
    const auto fin_ligne = quitter ? sortie.fin : sortie.touches_tapees[2];
    EXPECT_LT(fin_ligne - sortie.touches_tapees[1], 5s) << ligne;
    EXPECT_TRUE(tests::annulation_recue(banc.journal())) << tests::lire(banc.journal());
    EXPECT_EQ(tests::pids_notes(banc.pids()).size(), quitter ? 1u : 2u) << "the reload starts a new server";
    EXPECT_EQ(banc.restes(), std::vector<long>{});
  }
}

// A server that dies in the call, leaving a child that keeps its output open: the call fails at once
// with the reason, which the model gets, and neither process is left.
TEST(LancementMcpArret, ServeurMortEnAppelLaissantUnEnfant) {
  const BancArretMcp banc({});
  tests::FixtureOllama modele(script_appel("plantage", {{"orphelin", true}}));
  const auto r = tests::executer_processus(
      {tests::binaire_velquin(), "--plain", "-w", banc.projet(), "appelle"}, banc.env(modele.hote()), "", 30s,
      banc.projet(), tests::VARIABLES_RETIREES_LANCEMENT);
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("fini"), std::string::npos) << r.sortie;
  const auto requetes = modele.requetes();
  ASSERT_EQ(requetes.size(), 2u);
  EXPECT_EQ(requetes[1]["messages"].back()["content"], R"({"error": "le serveur s'est arrêté"})");
  EXPECT_EQ(tests::pids_notes(banc.pids()).size(), 2u);
  EXPECT_EQ(banc.restes(), std::vector<long>{});
}

// SIGTERM or a hang-up ends velquin, at the line loop or in the full screen, without its orderly
// stop: the server, deaf to its closed input and to SIGTERM, goes too, the signal still ends velquin,
// and the terminal gets its line mode back.
TEST(LancementMcpArret, SignalDeFinArreteLesServeurs) {
  struct Cas {
    std::vector<std::string> arguments;
    std::string pret;  // what shows once the servers have started
  };
  for (const Cas& cas : {Cas{{"--plain"}, "$ "}, Cas{{}, "prêt à explorer"}}) {
    for (const int signal : {SIGTERM, SIGHUP}) {
      const BancArretMcp banc({"--sourd"});
      std::vector<std::string> argv = {tests::binaire_velquin(), "-w", banc.projet()};
      argv.insert(argv.end(), cas.arguments.begin(), cas.arguments.end());
      const auto fin =
          tests::quitter_un_terminal(argv, banc.env("http://127.0.0.1:9"),
                                     tests::VARIABLES_RETIREES_LANCEMENT, cas.pret, {"", "", signal});
      ASSERT_TRUE(fin.pret) << cas.pret;
      EXPECT_TRUE(fin.fini) << signal;
      EXPECT_TRUE(WIFSIGNALED(fin.etat) && WTERMSIG(fin.etat) == signal) << signal << " " << fin.etat;
      EXPECT_TRUE(fin.ligne_apres) << signal;
      EXPECT_EQ(tests::pids_notes(banc.pids()).size(), 1u);
      EXPECT_EQ(banc.restes(), std::vector<long>{}) << signal << " " << cas.pret;
    }
  }
}

}  // namespace
}  // namespace velquin::cli
