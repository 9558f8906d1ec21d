#include "serveurs/fixture_ollama.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "velquin/support/http.hpp"

namespace velquin::tests {
namespace {

using namespace std::chrono_literals;
using support::ClientHttp;
using support::EchecHttp;
using support::ErreurHttp;
using support::Json;
using support::ReponseHttp;
using Horloge = std::chrono::steady_clock;

ReponseHttp envoyer(const FixtureOllama& fixture, const std::string& methode, const std::string& chemin,
                    const std::string& corps = "", const support::OptionsRequete& options = {}) {
  return ClientHttp().envoyer(methode, fixture.hote() + chemin, corps, options);
}

Json requete_chat(const std::string& question) {
  return {
      {"model", "qwen3:8b"}, {"messages", {{{"role", "user"}, {"content", question}}}}, {"stream", false}};
}

// The status and the parsed body of a chat answer.
std::pair<long, Json> discuter(const FixtureOllama& fixture, const std::string& question) {
  const ReponseHttp reponse = envoyer(fixture, "POST", "/api/chat", requete_chat(question).dump());
  return {reponse.statut, Json::parse(reponse.corps)};
}

TEST(FixtureOllama, RejoueLeScriptDansLOrdreEtEnregistreLesRequetes) {
  FixtureOllama fixture(Json::parse(R"([
    {"texte": "Bonjour é", "pensee": "réfléchir"},
    {"appels": [{"nom": "read", "arguments": {"path": "a.txt"}}, {"nom": "run", "arguments": {"cmd": "ls"}}]},
    {"appels": [{"nom": "read", "arguments": {"path": "b.txt"}}], "arguments_en_texte": true}
  ])"));
  fixture.ajouter({{"statut", 404}, {"erreur", "model 'x' not found"}});

  auto [statut, texte] = discuter(fixture, "q1");
  EXPECT_EQ(statut, 200);
  EXPECT_EQ(texte["model"], "qwen3:8b");
  EXPECT_EQ(texte["message"],
            Json::parse(R"({"role": "assistant", "content": "Bonjour é", "thinking": "réfléchir"})"));
  EXPECT_EQ(texte["done"], true);
  EXPECT_EQ(texte["done_reason"], "stop");

  const Json natifs = discuter(fixture, "q2").second["message"];
  EXPECT_EQ(natifs["content"], "");
  ASSERT_EQ(natifs["tool_calls"].size(), 2u);
  const Json& premier = natifs["tool_calls"][0];
  EXPECT_THAT(premier["id"].get<std::string>(), testing::MatchesRegex("call_[0-9a-z]{8}"));
  EXPECT_NE(premier["id"], natifs["tool_calls"][1]["id"]);
  EXPECT_EQ(premier["function"],
            Json::parse(R"({"index": 0, "name": "read", "arguments": {"path": "a.txt"}})"));
  EXPECT_EQ(natifs["tool_calls"][1]["function"]["index"], 1);

  const Json en_texte = discuter(fixture, "q3").second["message"]["tool_calls"][0]["function"]["arguments"];
  ASSERT_TRUE(en_texte.is_string());
  EXPECT_EQ(Json::parse(en_texte.get<std::string>()), Json::parse(R"({"path": "b.txt"})"));

  EXPECT_EQ(discuter(fixture, "q4"), std::make_pair(404L, Json{{"error", "model 'x' not found"}}));
  EXPECT_EQ(discuter(fixture, "q5"),
            std::make_pair(500L, Json{{"error", "fixture : plus de réponse prévue"}}));

  ASSERT_EQ(fixture.nb_requetes(), 5u);
  EXPECT_EQ(fixture.requetes()[3], requete_chat("q4"));
}

TEST(FixtureOllama, CorpsBrutsEtRequetesIllisibles) {
  FixtureOllama fixture(Json::parse(R"([{"corps": "{\"model\": \"tronqu"}, {"statut": 502, "corps": ""}])"));
  const ReponseHttp illisible = envoyer(fixture, "POST", "/api/chat", "pas du json");
  EXPECT_EQ(illisible.statut, 400);
  EXPECT_EQ(Json::parse(illisible.corps), Json({{"error", "missing request body"}}));
  EXPECT_EQ(fixture.nb_requetes(), 0u);  // neither recorded nor consuming a step

  const ReponseHttp tronque = envoyer(fixture, "POST", "/api/chat", requete_chat("q").dump());
  EXPECT_EQ(tronque.statut, 200);
  EXPECT_EQ(tronque.corps, "{\"model\": \"tronqu");
  const ReponseHttp vide = envoyer(fixture, "POST", "/api/chat", requete_chat("q").dump());
  EXPECT_EQ(vide.statut, 502);
  EXPECT_EQ(vide.corps, "");
}

TEST(FixtureOllama, AutresChemins) {
  FixtureOllama fixture;
  fixture.definir_modeles({"qwen3:8b", "gemma3:4b"});
  const Json modeles = Json::parse(envoyer(fixture, "GET", "/api/tags").corps)["models"];
  ASSERT_EQ(modeles.size(), 2u);
  EXPECT_EQ(modeles[1]["name"], "gemma3:4b");
  EXPECT_EQ(modeles[1]["model"], "gemma3:4b");

  EXPECT_EQ(envoyer(fixture, "GET", "/").corps, "Ollama is running");
  EXPECT_EQ(Json::parse(envoyer(fixture, "GET", "/api/version").corps), Json({{"version", "0.12.0"}}));
  for (const char* methode : {"GET", "POST"}) {
    const ReponseHttp inconnu = envoyer(fixture, methode, "/api/inconnu");
    EXPECT_EQ(inconnu.statut, 404) << methode;
    EXPECT_EQ(inconnu.corps, "404 page not found") << methode;
  }
}

TEST(FixtureOllama, CoupureEtCorpsGeant) {
  FixtureOllama fixture(
      Json::parse(R"([{"texte": "bientôt coupé", "coupure": true}, {"corps_geant": 300000}])"));
  try {
    envoyer(fixture, "POST", "/api/chat", requete_chat("q").dump());
    ADD_FAILURE() << "la coupure n'a pas été signalée";
  } catch (const ErreurHttp& e) {
    EXPECT_EQ(e.genre(), EchecHttp::coupure);
  }
  const ReponseHttp geant = envoyer(fixture, "POST", "/api/chat", requete_chat("q").dump());
  EXPECT_EQ(Json::parse(geant.corps)["message"]["content"], std::string(300000, 'a'));
}

TEST(FixtureOllama, EtapesReserveesSelonLaDerniereDemande) {
  FixtureOllama fixture(Json::parse(R"([
    {"texte": "libre"}, {"texte": "pour bêta", "pour": "bêta"}, {"texte": "pour alpha", "pour": "alpha"}
  ])"));
  const auto contenu = [&](const std::string& question) {
    auto [statut, corps] = discuter(fixture, question);
    return statut == 200 ? corps["message"]["content"].get<std::string>() : corps["error"].get<std::string>();
  };
  EXPECT_EQ(contenu("l'alpha ?"), "pour alpha");
  EXPECT_EQ(contenu("autre chose"), "libre");
  EXPECT_EQ(contenu("bêta"), "pour bêta");
  EXPECT_EQ(contenu("alpha"), "fixture : plus de réponse prévue");
  fixture.repeter(true);
  EXPECT_EQ(contenu("alpha"), "pour alpha");
  EXPECT_EQ(contenu("gamma"), "libre");
}

TEST(ConcurrenceFixtureOllama, DeuxChatsRetardesSeChevauchent) {
  FixtureOllama fixture(
      Json::parse(R"([{"texte": "un", "delai_ms": 2000}, {"texte": "deux", "delai_ms": 2000}])"));
  const auto debut = Horloge::now();
  std::vector<std::string> contenus(2);
  {
    std::vector<std::jthread> fils;
    fils.reserve(contenus.size());
    for (auto& contenu : contenus) {
      fils.emplace_back([&] { contenu = discuter(fixture, "q").second["message"]["content"]; });
    }
  }
  const auto duree = Horloge::now() - debut;
  EXPECT_THAT(contenus, testing::UnorderedElementsAre("un", "deux"));
  EXPECT_GE(duree, 2000ms);
  EXPECT_LT(duree, 3900ms);  // one after the other would take 4000 ms
}

TEST(ConcurrenceFixtureOllama, LaDestructionInterromptUnDelai) {
  auto fixture =
      std::make_unique<FixtureOllama>(Json::parse(R"([{"texte": "trop tard", "delai_ms": 30000}])"));
  std::jthread client([hote = fixture->hote()] {
    try {
      ClientHttp().envoyer("POST", hote + "/api/chat", requete_chat("q").dump(), {});
    } catch (const ErreurHttp&) {
      // The answer may be cut short as the server stops; only the time matters here.
    }
  });
  while (fixture->nb_requetes() == 0) std::this_thread::sleep_for(1ms);
  const auto debut = Horloge::now();
  fixture.reset();
  EXPECT_LT(Horloge::now() - debut, 2s);
}

}  // namespace
}  // namespace velquin::tests
