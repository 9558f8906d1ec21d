// The cloud provider against the cloud fixture: event streams cut at odd places, error answers,
// bad input from the service, and the turn accounting.
#include "velquin/cloud/fournisseur_cloud.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "commun/aides_tests.hpp"
#include "serveurs/fixture_cloud.hpp"

namespace velquin::cloud {
namespace {

using namespace std::chrono_literals;
using support::Json;
using tests::FixtureCloud;

const Json MESSAGES = Json::array({{{"role", "user"}, {"content", "bonjour"}}});

struct BancCloud {
  FixtureCloud service;
  tests::VariableTemporaire ca{"VELQUIN_CA_FILE", service.fichier_ca()};
  std::string jeton = service.creer_jeton();
  cloud::VelquinCloudProvider fournisseur;
  // The time-out is the provider's allowance for a stream that makes no progress.
  explicit BancCloud(Json script = Json::array(), double timeout = 5.0)
      : service(std::move(script)),
        fournisseur({.base_url = service.hote() + "/", .token = jeton, .timeout = timeout}) {}
  Json chat() { return fournisseur.chat("glm-5.3", MESSAGES, {}); }
};

std::string flux(std::initializer_list<std::pair<const char*, std::string>> evenements) {
  std::string texte;
  for (const auto& [nom, donnees] : evenements)
    texte += std::string("event: ") + nom + "\ndata: " + donnees + "\n\n";
  return texte;
}

TEST(FournisseurCloud, ReponsesDuFlux) {
  struct Cas {
    std::string evenements;
    const char* contenu;
  };
  const Cas cas[] = {
      // done without message: the deltas make the answer.
      {flux({{"delta", R"({"content": "Bon"})"}, {"delta", R"({"content": "jour"})"}, {"done", "{}"}}),
       "Bonjour"},
      // an error after done changes nothing.
      {flux({{"done", R"({"message": {"content": "fini"}})"}, {"error", R"({"message": "tard"})"}}), "fini"},
      // malformed data, an event without data, unknown events and a content of another type.
      {"data: pas du json\n\nevent: delta\n\nevent: ping\ndata: {}\n\n" +
           flux({{"delta", "{\"content\": 42}"}, {"delta", "[1]"}, {"delta", "{\"content\": \"!\"}"}}),
       "42!"},
      // invalid UTF-8 is replaced, never fatal.
      {flux({{"delta", "{\"content\": \"caf\xC3\"}"}, {"delta", "{\"content\": \"\xFF\xFE\"}"}}),
       "caf\uFFFD\uFFFD\uFFFD"},
      // the last event may lack its closing empty line.
      {"event: delta\ndata: {\"content\": \"fin\"}", "fin"},
  };
  for (const auto& c : cas) {
    BancCloud banc(Json::array({{{"evenements", c.evenements}}}));
    const Json reponse = banc.chat();
    EXPECT_EQ(reponse["message"]["role"], "assistant");
    EXPECT_EQ(reponse["message"]["content"], c.contenu) << c.evenements;
  }
}

TEST(FournisseurCloud, AppelsDOutils) {
  BancCloud banc(Json::array(
      {{{"texte", "je regarde"},
        {"appels", Json::array({{{"nom", "list"}, {"arguments", {{"path", "."}}}}})}},
       {{"evenements", flux({{"delta", R"({"tool_calls": [{"function": {"name": "read"}}]})"},
                             {"done", R"({"message": {"content": "x", "tool_calls": "pas une liste"}})"}})}},
       {{"evenements", flux({{"delta", R"({"tool_calls": {"function": 1}})"}, {"done", "{}"}})}}}));
  EXPECT_EQ(banc.chat()["message"]["tool_calls"][0]["function"]["name"], "list");
  // tool_calls of the wrong type in done: the deltas' calls stand.
  EXPECT_EQ(banc.chat()["message"]["tool_calls"][0]["function"]["name"], "read");
  EXPECT_FALSE(banc.chat()["message"].contains("tool_calls"));
  const Json corps = banc.service.requetes().at(0);
  EXPECT_EQ(corps["stream"], true);
  EXPECT_EQ(corps["model"], "glm-5.3");
  EXPECT_FALSE(corps.contains("turn_id"));
}

TEST(FournisseurCloud, ErreursDuService) {
  struct Cas {
    Json etape;
    const char* message;
    const char* code;
    int status;
  };
  const Cas cas[] = {
      {{{"evenements", flux({{"error", R"({"message": "Modèle surchargé", "error": "overloaded"})"}})}},
       "Modèle surchargé",
       "overloaded",
       0},
      {{{"evenements", flux({{"error", "{}"}})}}, "Erreur Cloud", "cloud_error", 0},
      {{{"statut", 402},
        {"corps", R"({"detail": {"message": "Crédits épuisés", "error": "quota_exceeded"}})"}},
       "Crédits épuisés",
       "quota_exceeded",
       402},
      {{{"statut", 413}, {"corps", R"({"message": "Trop gros", "error": "request_too_large"})"}},
       "Trop gros",
       "request_too_large",
       413},
      {{{"statut", 502}, {"corps", "<html>Bad gateway</html>"}},
       "<html>Bad gateway</html>",
       "cloud_error",
       502},
      {{{"statut", 500}, {"corps", ""}}, "Erreur Cloud (500)", "cloud_error", 500},
      {{{"texte", "coupé en plein milieu d'une réponse assez longue"}, {"coupure", true}},
       "Velquin Cloud est injoignable (",
       "cloud_unreachable",
       0},
  };
  for (const auto& c : cas) {
    BancCloud banc(Json::array({c.etape}));
    try {
      banc.chat();
      ADD_FAILURE() << c.etape;
    } catch (const cloud::CloudError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(e.status(), c.status);
      EXPECT_EQ(std::string(e.what()).find(banc.jeton), std::string::npos);
    }
  }
}

TEST(FournisseurCloud, SansSessionNiServiceNiHttpsDistant) {
  tests::DossierTemporaire home;
  const tests::VariableTemporaire h("HOME", home.chemin().string());
  const tests::VariableTemporaire t("VELQUIN_CLOUD_TOKEN", std::nullopt);
  const tests::VariableTemporaire s("VELQUIN_SECRET_STORE", "file");
  FixtureCloud service;
  const tests::VariableTemporaire ca("VELQUIN_CA_FILE", service.fichier_ca());
  try {
    cloud::VelquinCloudProvider({.base_url = service.hote(), .token = std::nullopt, .timeout = 5.0})
        .chat("glm-5.3", MESSAGES, {});
    ADD_FAILURE();
  } catch (const cloud::CloudError& e) {
    EXPECT_STREQ(e.what(),
                 "Velquin Cloud demande une session. velquin login\nLe mode local reste disponible.");
    EXPECT_EQ(e.code(), "auth_required");
    EXPECT_EQ(e.status(), 401);
  }
  EXPECT_TRUE(service.requetes().empty());
  try {
    cloud::VelquinCloudProvider({.base_url = "http://127.0.0.1:1", .token = "x", .timeout = 5.0})
        .chat("glm-5.3", MESSAGES, {});
    ADD_FAILURE();
  } catch (const cloud::CloudError& e) {
    EXPECT_EQ(e.code(), "cloud_unreachable");
    EXPECT_TRUE(std::string(e.what()).ends_with("). Le mode local reste disponible.")) << e.what();
  }
  // The token would cross the network in clear: refused before any connection.
  EXPECT_THROW(cloud::VelquinCloudProvider({.base_url = "http://exemple.fr", .token = "x", .timeout = 5.0})
                   .chat("glm-5.3", MESSAGES, {}),
               cloud::CloudError);
}

TEST(FournisseurCloud, EvenementGeantEtFluxBloque) {
  // 50 MB in one event: dropped as malformed; the answer is what else came, and memory stays bounded.
  // The fixture takes its time to write so much under the sanitizers on a loaded machine: the provider
  // is given far longer than it could need, so that only a real stall fails the test.
  BancCloud geant(Json::array({{{"geant", 50u << 20}}}), 300.0);
  EXPECT_EQ(geant.chat()["message"]["content"], "");
  // Past its bound for the contents (64 MiB in use) the reader gives up, and says why.
  detail::LecteurChat lecteur(1000);
  const std::string delta = flux({{"delta", R"({"content": ")" + std::string(100, 'x') + "\"}"}});
  int recus = 0;
  while (recus < 100 && lecteur.recevoir(delta)) ++recus;
  EXPECT_EQ(recus, 10);
  lecteur.terminer();
  try {
    detail::reponse_du_flux(lecteur.prendre());
    ADD_FAILURE();
  } catch (const cloud::CloudError& e) {
    EXPECT_NE(std::string(e.what()).find("démesurée"), std::string::npos) << e.what();
  }
  // A stream that stalls after its first event ends at the provider's time-out.
  FixtureCloud service(Json::array({{{"texte", "début puis rien"}, {"blocage", true}}}));
  const tests::VariableTemporaire ca("VELQUIN_CA_FILE", service.fichier_ca());
  cloud::VelquinCloudProvider lent(
      {.base_url = service.hote(), .token = service.creer_jeton(), .timeout = 1.0});
  const auto debut = std::chrono::steady_clock::now();
  try {
    lent.chat("glm-5.3", MESSAGES, {});
    ADD_FAILURE();
  } catch (const cloud::CloudError& e) {
    EXPECT_EQ(e.code(), "cloud_unreachable");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 10s);
}

// Tool-call deltas count against the contents' bound: past it the reader stops keeping them, and the
// request ends with the same error as for text.
TEST(FournisseurCloud, AppelsDOutilsBornesCommeLeTexte) {
  const std::string donnees = R"({"tool_calls": [{"function": {"name": "read", "arguments": {"path": ")" +
                              std::string(100, 'x') + "\"}}}]}";
  detail::LecteurChat lecteur(1000);
  const std::string delta = flux({{"delta", donnees}});
  int recus = 0;
  while (recus < 1000 && lecteur.recevoir(delta)) ++recus;
  EXPECT_EQ(recus, static_cast<int>(1000 / donnees.size()));
  lecteur.terminer();
  const cloud::LectureFlux lecture = lecteur.prendre();
  EXPECT_TRUE(lecture.trop_gros);
  EXPECT_EQ(lecture.appels.size(), static_cast<std::size_t>(recus) + 1);
  try {
    detail::reponse_du_flux(lecture);
    ADD_FAILURE();
  } catch (const cloud::CloudError& e) {
    EXPECT_STREQ(e.what(), "Réponse de Velquin Cloud démesurée (plus de 64 Mio), abandonnée.");
  }
  // Through the service: 80 MiB of tool calls end the request with that error, not with an answer.
  BancCloud geant(Json::array({{{"appels_geants", 80u << 20}}}), 300.0);
  try {
    geant.chat();
    ADD_FAILURE();
  } catch (const cloud::CloudError& e) {
    EXPECT_STREQ(e.what(), "Réponse de Velquin Cloud démesurée (plus de 64 Mio), abandonnée.");
  }
}

// An event nested deeper than any JSON read fails the request with the reason, whatever its kind.
TEST(FournisseurCloud, EvenementTropImbrique) {
  const std::string profond = std::string(100'000, '[') + std::string(100'000, ']');
  for (const char* nom : {"delta", "done", "error"}) {
    BancCloud banc(Json::array({{{"evenements", flux({{"delta", R"({"content": "début"})"},
                                                      {nom, R"({"content": )" + profond + "}"}})}}}));
    try {
      banc.chat();
      ADD_FAILURE() << nom;
    } catch (const cloud::CloudError& e) {
      EXPECT_STREQ(e.what(), "Réponse de Velquin Cloud illisible : JSON trop imbriqué (plus de 512 niveaux).")
          << nom;
    }
  }
}

TEST(FournisseurCloud, CertificatVerifie) {
  // Without the test authority among the trusted ones, the service's certificate is refused.
  FixtureCloud service(Json::array({{{"texte", "jamais lu"}}}));
  const tests::VariableTemporaire ca("VELQUIN_CA_FILE", "/usr/share/ca-certificates-absent.pem");
  try {
    cloud::VelquinCloudProvider({.base_url = service.hote(), .token = service.creer_jeton(), .timeout = 5.0})
        .chat("glm-5.3", MESSAGES, {});
    ADD_FAILURE();
  } catch (const cloud::CloudError& e) {
    EXPECT_EQ(e.code(), "cloud_unreachable");
  }
  EXPECT_TRUE(service.requetes().empty());
}

TEST(FournisseurCloud, Liste) {
  BancCloud banc;
  banc.service.definir_modeles(Json::array({"glm-5.3",
                                            {{"model", "kimi-k3"}, {"upgrade", true}},
                                            {{"id", "gpt-oss:20b"}, {"upgrade", 0}},
                                            {{"model", ""}},
                                            3}));
  EXPECT_EQ(banc.fournisseur.list(),
            Json::parse(
                R"({"models": [{"model": "glm-5.3", "upgrade": false}, {"model": "kimi-k3", "upgrade": true},
                                       {"model": "gpt-oss:20b", "upgrade": false}]})"));
  banc.service.revoquer(banc.jeton);
  EXPECT_EQ(banc.fournisseur.list(), Json::parse(R"({"models": []})"));
  cloud::VelquinCloudProvider absent({.base_url = "http://127.0.0.1:1", .token = "x", .timeout = 1.0});
  EXPECT_EQ(absent.list(), Json::parse(R"({"models": []})"));
}

TEST(FournisseurCloud, Tours) {
  BancCloud banc(Json::array({{{"texte", "a"}}}));
  const std::string premier = banc.fournisseur.ouvrir_tour();
  EXPECT_TRUE(std::regex_match(
      premier, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  banc.chat();
  EXPECT_EQ(banc.service.requetes().at(0)["turn_id"], premier);
  // A commit refused three times throws and leaves the turn owed; the next opening pays it first.
  banc.service.refuser_commits(3);
  EXPECT_THROW(banc.fournisseur.clore_tour(), cloud::CloudError);
  EXPECT_EQ(banc.fournisseur.tour_courant(), premier);
  const std::string second = banc.fournisseur.ouvrir_tour();
  EXPECT_NE(second, premier);
  EXPECT_EQ(banc.service.commits(), std::vector<std::string>{premier});
  banc.service.refuser_commits(2);
  banc.fournisseur.clore_tour();  // the third attempt goes through
  EXPECT_EQ(banc.service.commits(), (std::vector<std::string>{premier, second}));
  EXPECT_FALSE(banc.fournisseur.tour_courant());
  // Aborting another turn than the current one keeps the current one.
  const std::string troisieme = banc.fournisseur.ouvrir_tour();
  banc.fournisseur.annuler_tour("autre");
  EXPECT_EQ(banc.fournisseur.tour_courant(), troisieme);
  banc.fournisseur.annuler_tour();
  EXPECT_FALSE(banc.fournisseur.tour_courant());
  EXPECT_EQ(banc.service.aborts(), (std::vector<std::string>{"autre", troisieme}));
}

}  // namespace
}  // namespace velquin::cloud
