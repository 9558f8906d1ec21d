#include "velquin/mcp/protocole/session.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commun/aides_tests.hpp"
#include "serveurs/serveur_local.hpp"
#include "velquin/mcp/protocole/http_flux.hpp"
#include "velquin/mcp/protocole/stdio.hpp"

namespace velquin::mcp::protocole {
namespace {

using namespace std::chrono_literals;

Echeance dans(std::chrono::milliseconds delai) { return Horloge::now() + delai; }

std::unique_ptr<TransportStdio> fixture(std::vector<std::string> args = {}) {
  return std::make_unique<TransportStdio>(
      ParametresStdio{.command = tests::binaire_fixture_mcp(), .args = std::move(args)});
}

// Reaped: no zombie is left for the test process either.
bool recolte(int pid) { return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

TEST(SessionMcp, PoigneeDeMainOutilsEtAppelMalgreNotificationsEtRequetesDuServeur) {
  tests::DossierTemporaire temp;
  const auto sonde = temp.chemin() / "sonde.jsonl";
  Reacteur reacteur;
  SessionClient session(fixture({"--sonde", sonde.string()}), reacteur);
  session.terminer(dans(10s));
  EXPECT_EQ(session.version(), "2025-11-25");
  const auto outils = session.lister_outils(dans(10s));
  ASSERT_EQ(outils.size(), 10u);
  EXPECT_EQ(outils[0]["name"], "echo");
  EXPECT_EQ(outils[0]["description"], "Renvoie le texte — tel quel");
  // Each call's response comes after a notification of the server.
  const Json resultat = session.appeler_outil("echo", Json{{"texte", "héllo 𝄞"}}, dans(10s));
  EXPECT_EQ(resultat["content"][0]["text"], "héllo 𝄞");
  session.fermer(dans(5s));
  // The probe's ping got an empty result and its unknown request "method not found".
  const std::string notes = tests::lire(sonde);
  EXPECT_NE(notes.find(R"({"jsonrpc":"2.0","id":"sonde-ping","result":{}})"), std::string::npos) << notes;
  EXPECT_NE(notes.find(R"("code":-32601)"), std::string::npos) << notes;
}

TEST(SessionMcp, VersionsAccepteesEtRefusees) {
  struct Cas {
    std::string version;
    bool acceptee;
  };
  for (const Cas& cas : {Cas{"2025-06-18", true}, Cas{"2025-03-26", true}, Cas{"2024-11-05", true},
                         Cas{"2031-01-01", false}}) {
    Reacteur reacteur;
    SessionClient session(fixture({"--version", cas.version}), reacteur);
    if (cas.acceptee) {
      EXPECT_NO_THROW(session.terminer(dans(10s))) << cas.version;
    } else {
      try {
        session.terminer(dans(10s));
        ADD_FAILURE() << cas.version;
      } catch (const ErreurMcp& erreur) {
        EXPECT_EQ(std::string(erreur.what()), "version du protocole non prise en charge : 2031-01-01");
      }
    }
  }
}

TEST(SessionMcp, ToutesLesPagesDeLaListeDOutils) {
  Reacteur reacteur;
  SessionClient session(fixture({"--outils", "5000", "--par-page", "700"}), reacteur);
  session.terminer(dans(10s));
  const auto outils = session.lister_outils(dans(30s));
  ASSERT_EQ(outils.size(), 5000u);
  EXPECT_EQ(outils.front()["name"], "outil_0");
  EXPECT_EQ(outils.back()["name"], "outil_4999");
}

// Garbage lines on stdout are skipped, and 200 kB of stderr (more than a pipe holds) never stalls
// the server, since the reactor drains it while waiting.
TEST(SessionMcp, DechetsSurLaSortieEtErreursAbondantes) {
  Reacteur reacteur;
  SessionClient session(fixture({"--bruit"}), reacteur);
  session.terminer(dans(10s));
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(
        session.appeler_outil("echo", Json{{"texte", std::to_string(i)}}, dans(10s))["content"][0]["text"],
        std::to_string(i));
  }
}

TEST(SessionMcp, ServeurQuiMeurtEnPleinAppelOuNeRepondJamais) {
  auto transport = fixture();
  const int pid = transport->pid();
  {
    Reacteur reacteur;
    SessionClient session(std::move(transport), reacteur);
    session.terminer(dans(10s));
    try {
      session.appeler_outil("plantage", Json::object(), dans(10s));
      ADD_FAILURE() << "pas d'erreur";
    } catch (const ErreurMcp& erreur) {
      EXPECT_EQ(std::string(erreur.what()).rfind("le serveur s'est arrêté", 0), 0u) << erreur.what();
    }
    EXPECT_THROW(session.appeler_outil("echo", Json::object(), dans(1s)), ErreurMcp);
  }
  EXPECT_TRUE(recolte(pid));

  Reacteur reacteur;
  SessionClient muet(fixture({"--muet"}), reacteur);
  const auto debut = Horloge::now();
  EXPECT_THROW(muet.terminer(dans(300ms)), ErreurMcp);
  EXPECT_LT(Horloge::now() - debut, 3s);
}

// Serves MCP at /mcp and starts: a notification gets 202, initialize its result, and any other
// request the result (JSON text) that `resultat` gives for it, as one body or, with `evenements`, as
// an event stream; none leaves it without an answer. `resultat` sees the notifications too.
void servir_mcp(tests::ServeurLocal& serveur, std::function<std::optional<std::string>(const Json&)> resultat,
                bool evenements = false) {
  serveur.serveur().Post("/mcp", [resultat = std::move(resultat), evenements](const httplib::Request& requete,
                                                                              httplib::Response& reponse) {
    const Json message = Json::parse(requete.body);
    const auto texte =
        message.value("method", "") == "initialize"
            ? R"({"protocolVersion": "2025-11-25", "capabilities": {}, "serverInfo": {"name": "p"}})"
            : resultat(message);
    if (!message.contains("id")) {
      reponse.status = 202;
      return;
    }
    if (!texte) return;
    const std::string corps =
        R"({"jsonrpc": "2.0", "result": )" + *texte + R"(, "id": )" + message["id"].dump() + "}";
    if (evenements) {
      reponse.set_content("event: message\ndata: " + corps + "\n\n", "text/event-stream");
    } else {
      reponse.set_content(corps, "application/json");
    }
  });
  serveur.demarrer();
}

// A session with the server of servir_mcp, past its handshake.
std::unique_ptr<SessionClient> session_http(const tests::ServeurLocal& serveur, Reacteur& reacteur) {
  auto session = std::make_unique<SessionClient>(
      std::make_unique<TransportHttp>(serveur.hote() + "/mcp", std::map<std::string, std::string>{}),
      reacteur);
  session->terminer(dans(10s));
  return session;
}

// A response nested deeper than any JSON velquin reads fails its call at once, with the reason, over
// HTTP as one body or as an event stream; the id comes after the result, as servers write it.
TEST(SessionMcp, ReponseTropImbriqueeEnHttp) {
  for (const bool evenements : {false, true}) {
    tests::ServeurLocal serveur;
    servir_mcp(
        serveur,
        [](const Json&) {
          return R"({"content": [], "structuredContent": )" + std::string(100'000, '[') +
                 std::string(100'000, ']') + "}";
        },
        evenements);
    Reacteur reacteur;
    const auto session = session_http(serveur, reacteur);
    const auto debut = Horloge::now();
    try {
      session->appeler_outil("profond", Json::object(), dans(20s));
      ADD_FAILURE() << "pas d'erreur";
    } catch (const ErreurMcp& erreur) {
      EXPECT_STREQ(erreur.what(), "erreur -32700 : JSON trop imbriqué (plus de 512 niveaux)");
    }
    EXPECT_LT(Horloge::now() - debut, 10s) << "l'appel a attendu son délai";
    session->fermer(dans(5s));
  }
}

// Over HTTP an interruption aborts the call's request at once, however long the server would take.
// A cancellation by the user is then announced to the server, whose session stays open for the next
// call; the closing of the connection announces nothing.
TEST(SessionMcp, InterruptionDUnAppelEnHttp) {
  for (const bool par_l_utilisateur : {true, false}) {
    tests::ServeurLocal serveur;
    std::mutex mutex;
    std::vector<Json> recus;
    std::atomic<bool> appel_en_cours{false};
    servir_mcp(serveur, [&](const Json& message) -> std::optional<std::string> {
      {
        const std::lock_guard verrou(mutex);
        recus.push_back(message);
      }
      if (message.value("params", Json::object()).value("name", "") == "lent") {
        appel_en_cours = true;
        serveur.attendre(60s);
        return std::nullopt;
      }
      return R"({"content": [{"type": "text", "text": "encore"}]})";
    });
    Reacteur reacteur;
    const auto session = session_http(serveur, reacteur);
    support::Annulation requete;
    support::Annulation fermeture;
    std::jthread annuleur([&] {
      tests::attendre_que([&] { return appel_en_cours.load(); });
      (par_l_utilisateur ? requete : fermeture).demander();
    });
    const auto debut = Horloge::now();
    const std::string erreur = tests::message_de<ErreurMcp>([&] {
      session->appeler_outil("lent", Json::object(), dans(60s),
                             {.requete = &requete, .connexion = &fermeture});
    });
    annuleur.join();
    EXPECT_LT(Horloge::now() - debut, 20s);
    EXPECT_EQ(erreur, par_l_utilisateur ? "appel MCP annulé" : "connexion fermée");
    {
      const std::lock_guard verrou(mutex);
      const auto methode = [](const Json& message) { return message.value("method", ""); };
      const auto appel = std::ranges::find(recus, "tools/call", methode);
      const auto annonce = std::ranges::find(recus, "notifications/cancelled", methode);
      ASSERT_NE(appel, recus.end());
      ASSERT_EQ(annonce != recus.end(), par_l_utilisateur);
      if (par_l_utilisateur) {
        EXPECT_EQ((*annonce)["params"]["requestId"], (*appel)["id"]) << *annonce;
      }
    }
    if (par_l_utilisateur) {
      EXPECT_EQ(session->appeler_outil("echo", Json::object(), dans(10s))["content"][0]["text"], "encore");
    }
  }
}

TEST(TransportStdio, EnvironnementAjouteAHeriteEtCommandeIntrouvable) {
  std::vector<Json> recus;
  TransportStdio transport(ParametresStdio{
      .command = "/bin/sh",
      .args =
          {"-c",
           R"(printf '{"jsonrpc":"2.0","method":"n","params":{"a":"%s","h":"%s"}}\n' "$MCP_A" "$HOME"; read x)"},
      .env = {{"MCP_A", "élan"}}});
  transport.recevoir_par([&recus](Json message) { recus.push_back(std::move(message)); });
  Reacteur reacteur;
  reacteur.ajouter(&transport);
  for (const auto limite = dans(5s); recus.empty() && Horloge::now() < limite;) reacteur.attendre(limite);
  ASSERT_EQ(recus.size(), 1u);
  EXPECT_EQ(recus[0]["params"]["a"], "élan");
  EXPECT_EQ(recus[0]["params"]["h"], std::getenv("HOME"));

  try {
    TransportStdio absent(ParametresStdio{.command = "velquin-serveur-qui-n-existe-pas"});
    ADD_FAILURE();
  } catch (const ErreurMcp& erreur) {
    EXPECT_EQ(std::string(erreur.what()),
              "impossible de lancer velquin-serveur-qui-n-existe-pas : programme introuvable");
  }
}

// A server that ignores its closed input and SIGTERM, and has a child of its own: the whole group
// goes, and the leader is reaped.
TEST(TransportStdio, FermetureTermineToutLeGroupe) {
  TransportStdio transport(ParametresStdio{
      .command = "/bin/sh", .args = {"-c", "trap '' TERM; sleep 60 & while :; do sleep 1; done"}});
  const int pid = transport.pid();
  const auto debut = Horloge::now();
  transport.fermer(dans(10s));
  EXPECT_LT(Horloge::now() - debut, 6s);
  EXPECT_TRUE(tests::attendre_disparition([pid] { return tests::processus_du_groupe(pid); }).empty());
  EXPECT_TRUE(recolte(pid));
}

}  // namespace
}  // namespace velquin::mcp::protocole
