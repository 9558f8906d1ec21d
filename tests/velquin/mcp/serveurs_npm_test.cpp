// The manager against the MCP reference servers from npm (installed by scripts/installer-serveurs-mcp
// into the build), over stdio and streamable HTTP, and velquin itself calling one of their tools.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "commun/aides_tests.hpp"
#include "serveurs/fixture_ollama.hpp"
#include "velquin/mcp/config.hpp"
#include "velquin/mcp/manager.hpp"
#include "velquin/support/processus.hpp"

namespace velquin::mcp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path NPM = tests::dossier_serveurs_mcp_npm();

// npm links the executables of installed packages under node_modules/.bin, so a server is started
// by its command name without knowing its package's layout.
std::string programme(const std::string& nom) { return (NPM / "node_modules" / ".bin" / nom).string(); }

bool contient(const std::string& texte, const std::string& morceau) {
  return texte.find(morceau) != std::string::npos;
}

class ServeursNpm : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(NPM / "node_modules"))
      GTEST_SKIP() << "serveurs MCP de npm absents : lancer scripts/installer-serveurs-mcp " << NPM.string();
  }

  // Call it before a manager or velquin starts on ws_: both are given only the workspace path, so
  // the servers must already be in its .velquin/mcp.json and the workspace approved. A refused
  // approval marks the test as failed but does not stop it.
  void configurer(const Json& serveurs) const {
    tests::ecrire(projet_.chemin() / ".velquin" / "mcp.json", Json{{"mcpServers", serveurs}}.dump());
    EXPECT_TRUE(std::holds_alternative<WorkspaceApprouve>(approuver_workspace(ws_)));
  }

  // Gives the processes still found for the project directory once the wait is over; an empty
  // vector means that no server outlived its client.
  std::vector<long> restes() const {
    return tests::attendre_disparition([this] { return tests::processus_dans(projet_.chemin()); });
  }

  // Declaration order matters: home_ reads maison_ and ws_ reads projet_, so both directories must
  // be built first. Destruction runs in reverse, so home_ goes before the directory that HOME
  // names.
  tests::DossierTemporaire maison_;
  tests::DossierTemporaire projet_;
  tests::VariableTemporaire home_{"HOME", maison_.chemin().string()};
  std::string ws_ = projet_.chemin().string();
};

TEST_F(ServeursNpm, EverythingFilesystemEtMemoryEnStdio) {
  tests::ecrire(projet_.chemin() / "note.txt", "contenu é 𝄞\n");
  Json serveurs = Json::object();
  serveurs["everything"] = {{"command", programme("mcp-server-everything")}};
  // The workspace is the only directory passed to this server, which is why note.txt can be read
  // below and /etc/hostname is refused.
  serveurs["fichiers"] = {{"command", programme("mcp-server-filesystem")}, {"args", {ws_}}};
  serveurs["mémoire"] = {{"command", programme("mcp-server-memory")},
                         {"env", {{"MEMORY_FILE_PATH", (projet_.chemin() / "memoire.jsonl").string()}}}};
  configurer(serveurs);
  McpManager manager;
  const auto warnings = manager.start(ws_);
  // front() is evaluated only when the assertion fails, hence only when there is a warning to
  // show.
  ASSERT_TRUE(warnings.empty()) << warnings.front();
  for (const auto& statut : manager.statuses()) EXPECT_EQ(statut.state, EtatServeur::connecte) << statut.name;

  EXPECT_EQ(manager.call_tool("everything", "echo", {{"message", "héllo 𝄞"}}), "Echo: héllo 𝄞");
  EXPECT_TRUE(contient(manager.call_tool("everything", "get-sum", {{"a", 2}, {"b", 3}}), "5"));
  EXPECT_TRUE(contient(manager.call_tool("everything", "get-tiny-image", {}), R"("type": "image")"));
  // An unknown tool does not throw: the failure comes back as text. rfind with position 0 can
  // match only at the start, so a result of 0 means that the text begins with the error key.
  const std::string inconnu = manager.call_tool("everything", "nope", {});
  EXPECT_EQ(inconnu.rfind(R"({"error": )", 0), 0u) << inconnu;
  EXPECT_TRUE(contient(inconnu, "nope")) << inconnu;

  const std::string lu = manager.call_tool("fichiers", "read_text_file", {{"path", ws_ + "/note.txt"}});
  EXPECT_TRUE(contient(lu, "contenu é 𝄞")) << lu;
  const std::string refuse = manager.call_tool("fichiers", "read_text_file", {{"path", "/etc/hostname"}});
  EXPECT_EQ(refuse.rfind(R"({"error": )", 0), 0u) << refuse;

  const Json entite = {
      {"entities", {{{"name", "Élodie"}, {"entityType", "personne"}, {"observations", {"aime le thé"}}}}}};
  // The returned text is ignored, since the read_graph call that follows proves that the entity
  // was stored.
  manager.call_tool("mémoire", "create_entities", entite);
  EXPECT_TRUE(contient(manager.call_tool("mémoire", "read_graph", {}), "aime le thé"));
  // The qualified name replaces what is outside plain ASCII: the é of "mémoire", two bytes in
  // UTF-8, becomes a single underscore. Calls through the manager still use the name as
  // configured.
  EXPECT_TRUE(std::ranges::any_of(manager.tools(),
                                  [](const auto& t) { return t.qualified() == "mcp_m_moire_read_graph"; }));
  manager.stop();
  EXPECT_TRUE(restes().empty());
}

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. The
// socket is closed before returning so that the server can bind that port itself. The result is 0
// if either call fails.
int port_libre() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t taille = sizeof adresse;
  if (::bind(s, reinterpret_cast<sockaddr*>(&adresse), taille) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&adresse), &taille) != 0)
    adresse.sin_port = 0;
  ::close(s);
  return ntohs(adresse.sin_port);
}

// A successful connect is enough to know that something listens on the port; no HTTP request is
// sent.
bool accepte(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_port = htons(static_cast<uint16_t>(port));
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0;
  ::close(s);
  return ok;
}

// server-everything serving streamable HTTP for the scope of a test.
class EverythingHttp {
 public:
  // Returns once the port accepts connections, polling every 50 ms for at most 20 s, so that a
  // test can connect straight away.
  EverythingHttp() : port_(port_libre()) {
    support::Lancement lancement;
    // The argument after the script becomes $0, so the program's path needs no quoting. exec
    // replaces the shell, which makes pid_ the server's own. Output goes to /dev/null because the
    // pipes are closed below, and writing to a pipe without a reader would fail.
    lancement.argv = {"/bin/sh", "-c", "exec \"$0\" streamableHttp >/dev/null 2>&1",
                      programme("mcp-server-everything")};
    // Starts from a copy of this process's environment, so that variables such as PATH stay
    // available to the server, then adds the chosen port.
    std::vector<std::string> env;
    for (char** v = environ; *v != nullptr; ++v) env.emplace_back(*v);
    env.push_back("PORT=" + std::to_string(port_));
    lancement.environnement = env;
    const auto enfant = support::lancer_converse(lancement);
    pid_ = enfant.pid;
    for (const int fd : {enfant.entree, enfant.sortie, enfant.erreurs}) ::close(fd);
    for (const auto limite = std::chrono::steady_clock::now() + 20s;
         !accepte(port_) && std::chrono::steady_clock::now() < limite;)
      std::this_thread::sleep_for(50ms);
  }
  ~EverythingHttp() {
    // The signal must come before the reaping, since the server would otherwise keep running;
    // reaping then leaves no zombie.
    support::signaler_groupe(pid_, SIGKILL);
    support::recolter_enfant(pid_);
  }
  // A copy would signal and reap the same process a second time.
  EverythingHttp(const EverythingHttp&) = delete;
  EverythingHttp& operator=(const EverythingHttp&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }

 private:
  int port_;
  int pid_ = -1;
};

TEST_F(ServeursNpm, EverythingEnHttpFlux) {
  // Declared before the manager, so it is destroyed after it and the server outlives its clients.
  const EverythingHttp serveur;
  Json serveurs = Json::object();
  serveurs["web"] = {{"url", serveur.url()}};
  // Same server under a second name, to check that a configured header with a non-ASCII value does
  // not prevent the connection or the calls.
  serveurs["web-entetes"] = {{"url", serveur.url()}, {"headers", {{"X-Essai", "é"}}}};
  configurer(serveurs);
  McpManager manager;
  const auto warnings = manager.start(ws_);
  ASSERT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_EQ(manager.statuses()[0].transport, "http");
  EXPECT_GT(manager.statuses()[0].tools, 5);
  EXPECT_EQ(manager.call_tool("web", "echo", {{"message", "par HTTP ✓"}}), "Echo: par HTTP ✓");
  EXPECT_EQ(manager.call_tool("web-entetes", "echo", {{"message", "x"}}), "Echo: x");
  // Reconnecting opens new sessions; the old ones were ended by DELETE and the calls still work.
  EXPECT_TRUE(manager.reload().empty());
  EXPECT_EQ(manager.call_tool("web", "echo", {{"message", "encore"}}), "Echo: encore");
  manager.stop();
}

// The built program, one request: the fixture model calls the server's echo by its qualified name
// and gets the server's text back as the tool result; then /mcp in the plain loop.
TEST_F(ServeursNpm, VelquinAppelleUnOutilMcp) {
  Json serveurs = Json::object();
  serveurs["everything"] = {{"command", programme("mcp-server-everything")}};
  configurer(serveurs);
  // Scripted replies, one per request: the first asks for the tool call, the second ends the turn
  // with text. Hence the two requests expected below, the first offering the tool and the second
  // carrying its result as the last message.
  tests::FixtureOllama modele(Json::array(
      {{{"appels", {{{"nom", "mcp_everything_echo"}, {"arguments", {{"message", "bonjour été"}}}}}}},
       {{"texte", "Fini."}}}));
  const std::vector<std::pair<std::string, std::string>> env = {{"OLLAMA_HOST", modele.hote()},
                                                                {"HOME", maison_.chemin().string()}};
  const auto r =
      tests::executer_processus({tests::binaire_velquin(), "--plain", "-w", ws_, "dis bonjour"}, env, "", 60s,
                                projet_.chemin(), {"OLLAMA_MODEL", "VELQUIN_WORKSPACE"});
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  // The whole output is compared, so the tool call must leave no trace on stdout.
  EXPECT_EQ(r.sortie, "Fini.\n");
  const auto requetes = modele.requetes();
  ASSERT_EQ(requetes.size(), 2u);
  bool offert = false;
  for (const auto& outil : requetes[0]["tools"]) offert |= outil["function"]["name"] == "mcp_everything_echo";
  EXPECT_TRUE(offert);
  const Json& resultat = requetes[1]["messages"].back();
  EXPECT_EQ(resultat["role"], "tool");
  EXPECT_EQ(resultat["content"], "Echo: bonjour été");
  EXPECT_TRUE(restes().empty());

  // Without a request on the command line, velquin reads its commands from the given input and
  // must exit with status 0 when that ends. Asking for the status on both sides of the disable
  // shows the change from on to off within one run.
  const auto boucle =
      tests::executer_processus({tests::binaire_velquin(), "--plain", "-w", ws_}, env,
                                "/mcp status\n/mcp tools\n/mcp disable everything\n/mcp status\n", 60s,
                                projet_.chemin(), {"OLLAMA_MODEL", "VELQUIN_WORKSPACE"});
  EXPECT_EQ(boucle.statut, 0) << boucle.erreurs;
  EXPECT_TRUE(contient(boucle.sortie, "Serveurs MCP :\n  · everything [stdio/on] connected, "))
      << boucle.sortie;
  EXPECT_TRUE(contient(boucle.sortie, "\n  · mcp_everything_echo — ")) << boucle.sortie;
  const std::string fichier = (projet_.chemin() / ".velquin" / "mcp.json").string();
  EXPECT_TRUE(contient(boucle.sortie, "Serveur « everything » désactivé → " + fichier)) << boucle.sortie;
  EXPECT_TRUE(contient(boucle.sortie, "Serveurs MCP :\n  · everything [stdio/off] disabled\n"))
      << boucle.sortie;
  EXPECT_TRUE(restes().empty());
}

}  // namespace
}  // namespace velquin::mcp
