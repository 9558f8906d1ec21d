// One cloud turn around each top-level request: committed at its end, aborted when cancelled, the
// sub-agents' calls carried inside it.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "commun/aides_tests.hpp"
#include "serveurs/fixture_cloud.hpp"
#include "velquin/agent/agent.hpp"

namespace velquin::agent {
namespace {

using namespace std::chrono_literals;
using support::Json;
using tests::VariableTemporaire;

// The order of the members matters: the service and the folder come first because the environment
// variables take their values from them. `agent` is declared last, so it is destroyed first, while
// `statuts`, which its callback writes to, still exists.
struct BancTours {
  tests::FixtureCloud service;
  tests::DossierTemporaire dossier;
  VariableTemporaire home{"HOME", dossier.chemin().string()};
  VariableTemporaire url{"VELQUIN_CLOUD_URL", service.hote()};
  VariableTemporaire ca{"VELQUIN_CA_FILE", service.fichier_ca()};
  VariableTemporaire jeton{"VELQUIN_CLOUD_TOKEN", service.creer_jeton()};
  std::vector<std::string> statuts;
  std::unique_ptr<Agent> agent;

  explicit BancTours(Json script) : service(std::move(script)) {
    OptionsAgent options;
    options.model = "glm-5.3";
    // Address of the local provider; the first test switches to it and expects ask() to throw.
    options.host = "http://127.0.0.1:9";
    options.rappels.on_status = [this](const std::string& s) { statuts.push_back(s); };
    agent = Agent::files(dossier.chemin().string(), std::move(options));
  }
};

Json tache(const char* prompt) {
  return {{"nom", "task"}, {"arguments", {{"type", "explore"}, {"prompt", prompt}}}};
}

// Four requests are expected: the main agent's first, one for each of the two tasks, and the main
// agent's last. Which task gets which "trouvé" reply is left open, as only the final answer is
// checked.
TEST(AgentCloud, UnTourParRequeteAvecSesSousAgents) {
  BancTours banc(Json::array({{{"appels", Json::array({tache("cherche a"), tache("cherche b")})}},
                              {{"texte", "trouvé"}},
                              {{"texte", "trouvé aussi"}},
                              {{"texte", "Fini."}}}));
  ASSERT_TRUE(banc.agent->cloud());
  EXPECT_EQ(banc.agent->ask("explore"), "Fini.");
  const auto requetes = banc.service.requetes();
  ASSERT_EQ(requetes.size(), 4u);
  const Json tour = requetes[0]["turn_id"];
  for (const auto& requete : requetes) EXPECT_EQ(requete["turn_id"], tour);
  // A single commit for the four requests: the sub-agents do not commit on their own.
  EXPECT_EQ(banc.service.commits(), std::vector<std::string>{tour.get<std::string>()});
  EXPECT_TRUE(banc.service.aborts().empty());
  EXPECT_FALSE(banc.agent->tour_id());
  // Back on the local provider no turn is opened.
  banc.agent->set_client(false);
  EXPECT_THROW(banc.agent->ask("local"), std::exception);
  // Still the one commit from the cloud request.
  EXPECT_EQ(banc.service.commits().size(), 1u);
}

// A refused commit does not fail the request: the answer comes back, one status line is reported
// and the turn id stays set. The next ask() commits that pending turn first, then its own, hence
// the order checked below.
TEST(AgentCloud, CommitEnEchecRepris) {
  BancTours banc(Json::array({{{"texte", "un"}}, {{"texte", "deux"}}}));
  banc.service.refuser_commits(3);
  EXPECT_EQ(banc.agent->ask("premier"), "un");
  EXPECT_EQ(banc.statuts, std::vector<std::string>{"consommation Cloud en attente d'enregistrement"});
  const auto premier = banc.agent->tour_id();
  ASSERT_TRUE(premier);
  EXPECT_EQ(banc.agent->ask("second"), "deux");
  const auto commits = banc.service.commits();
  ASSERT_EQ(commits.size(), 2u);
  EXPECT_EQ(commits[0], *premier);
  EXPECT_EQ(commits[1], banc.service.requetes().at(1)["turn_id"]);
}

TEST(AgentCloud, AnnulationAbandonneLeTour) {
  BancTours banc(Json::array({{{"texte", "long"}, {"blocage", true}}}));
  // ask() blocks on this step, so it runs on a thread of its own while the test cancels it from
  // here.
  auto requete = std::async(std::launch::async, [&] { return banc.agent->ask("attends"); });
  while (banc.service.requetes().empty()) std::this_thread::sleep_for(5ms);
  // A recorded request only shows that it has arrived; the pause gives the agent time to be
  // waiting for the reply.
  std::this_thread::sleep_for(50ms);
  banc.agent->cancel();
  // Waiting leaves the result in place, so get() below can rethrow the exception from ask().
  EXPECT_EQ(requete.wait_for(10s), std::future_status::ready);
  EXPECT_THROW(requete.get(), AgentInterrupted);
  const std::string tour = banc.service.requetes().at(0)["turn_id"];
  const auto aborts = banc.service.aborts();
  // More than one abort is accepted, as long as each names the turn of the cancelled request.
  ASSERT_FALSE(aborts.empty());
  for (const auto& abandonne : aborts) EXPECT_EQ(abandonne, tour);
  EXPECT_TRUE(banc.service.commits().empty());
  EXPECT_TRUE(banc.agent->cloud());  // the rebuilt providers keep the choice
}

}  // namespace
}  // namespace velquin::agent
