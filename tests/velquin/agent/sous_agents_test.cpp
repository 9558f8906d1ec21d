/*
 * Runs a parent agent and its sub-agents against a scripted Ollama fixture, on a temporary
 * workspace. Most tests let the parent's model ask for task calls through ask; others hand the
 * calls directly to executer_appels_task or une_tache. The checks then read three sources: the
 * requests the fixture received, the callbacks recorded by the bench, and the files or processes
 * left in the workspace. Together they cover parallel execution, the order of results,
 * cancellation, the tools given to each kind, and the error objects returned for refused or failed
 * tasks.
 */
#include "velquin/agent/sous_agents.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

#include "commun/aides_tests.hpp"
#include "serveurs/fixture_ollama.hpp"
#include "velquin/agent/agent.hpp"
#include "velquin/reglages/securite.hpp"

namespace velquin::agent {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;
using tests::FixtureOllama;

// A parent built as the launcher builds it, on a temp workspace, with callbacks that sub-agents may
// call from several threads at once. Sub-agents' steps are reserved by their brief ("pour").
struct BancSousAgents {
  // The order of the members matters: they are destroyed in reverse, so the parent goes first,
  // before the lists and the mutex its callbacks use, the server it calls and the directory it
  // works in.
  tests::DossierTemporaire temp;
  FixtureOllama serveur;
  std::mutex mutex;
  std::vector<std::string> statuts;
  std::vector<std::string> traces;  // "phase nom" of every on_tool call
  std::unique_ptr<Agent> parent;

  explicit BancSousAgents(Json script, bool read_only = false, bool sous_agent = false)
      : serveur(std::move(script)) {
    OptionsAgent options;
    options.model = "m";
    options.host = serveur.hote();
    options.options_sandbox.sandbox = false;
    options.ask_char_budget = 0;
    options.read_only = read_only;
    options.sous_agent = sous_agent;
    // Both callbacks keep `this`. The mutex member makes the bench neither copyable nor movable,
    // so that pointer stays valid as long as the bench exists.
    options.rappels.on_status = [this](const std::string& statut) {
      std::lock_guard verrou(mutex);
      statuts.push_back(statut);
    };
    options.rappels.on_tool = [this](const std::string& phase, const std::string& nom, const Json&) {
      std::lock_guard verrou(mutex);
      traces.push_back(phase + " " + nom);
    };
    parent = Agent::files(temp.chemin().string(), std::move(options));
  }

  // Positions, in arrival order, of the chat requests whose first user message is `brief`.
  std::vector<std::size_t> requetes_de(const std::string& brief) const {
    std::vector<std::size_t> positions;
    const auto requetes = serveur.requetes();
    for (std::size_t i = 0; i < requetes.size(); ++i) {
      // Message 0 is the system prompt and message 1 the brief. A sub-agent sends its whole
      // history again at each step, so one that uses a tool once appears here twice.
      if (requetes[i]["messages"][1]["content"] == brief) positions.push_back(i);
    }
    return positions;
  }

  std::vector<std::string> outils_envoyes(std::size_t requete) const {
    std::vector<std::string> noms;
    const Json outils = serveur.requetes().at(requete)["tools"];
    for (const auto& outil : outils) noms.push_back(outil["function"]["name"]);
    return noms;
  }

  // The contents of the tool messages the parent sent with its n-th request.
  std::vector<std::string> resultats_envoyes(std::size_t requete) const {
    std::vector<std::string> contenus;
    const Json messages = serveur.requetes().at(requete)["messages"];
    for (const auto& message : messages) {
      // The tool's name is put before the content, so a result reads as "task {...}". The request
      // carries the history, so results from earlier rounds would be listed too.
      if (message["role"] == "tool")
        contenus.push_back(message["tool_name"].get<std::string>() + " " +
                           message["content"].get<std::string>());
    }
    return contenus;
  }
};

Json appel(const char* nom, Json arguments) { return {{"nom", nom}, {"arguments", std::move(arguments)}}; }

// An empty description is sent as it is; the sub-agent is then labelled by its kind, which is why
// results below show "implement" as a description.
Json task(const char* type, const char* prompt, const char* description = "") {
  return appel("task", {{"type", type}, {"prompt", prompt}, {"description", description}});
}

// Reserves a scripted step for the sub-agent with this brief. Sub-agents ask in an unpredictable
// order, so without the mark one could receive another's reply; steps without it serve the parent.
Json pour(const char* brief, Json etape) {
  etape["pour"] = brief;
  return etape;
}

Json texte(const std::string& contenu) { return {{"texte", contenu}}; }

// Builds the call in the form executer_appels_task takes, for tests that do without a model's
// reply.
Appel appel_task(Json arguments) { return {"task", std::move(arguments)}; }

// Three sub-agents of three kinds, the first the slowest: they overlap, each sees only its kind's
// tools, and the parent gets their results at their calls' positions, around a plain call.
TEST(ConcurrenceSousAgents, TroisTachesEnParalleleRenduesDansLOrdreDesAppels) {
  // The delays decrease from the first task to the last, so the order of completion should be the
  // reverse of the order of the calls. "Explore" with a capital is accepted, and the spaces and
  // newline around "C fini" must be gone from the summary.
  BancSousAgents banc(Json::array({
      {{"appels", Json::array({task("Explore", "brief A", "cartographie"), appel("ls", {{"path", "."}}),
                               task("implement", "brief B"), task("verify", "brief C")})}},
      pour("brief A", {{"delai_ms", 1200}, {"appels", Json::array({appel("ls", {{"path", "."}})})}}),
      pour("brief A", texte("A fini")),
      pour("brief B", {{"delai_ms", 800},
                       {"appels", Json::array({appel("write", {{"path", "b.txt"}, {"content", "b"}})})}}),
      pour("brief B", texte("B fini")),
      pour("brief C", {{"delai_ms", 400}, {"appels", Json::array({appel("run", {{"command", "true"}})})}}),
      pour("brief C", texte("  C fini\n")),
      texte("tout est fait"),
  }));
  EXPECT_EQ(banc.parent->ask("délègue"), "tout est fait");

  const auto a = banc.requetes_de("brief A");
  const auto b = banc.requetes_de("brief B");
  const auto c = banc.requetes_de("brief C");
  // One request that gets the tool call, and one that sends its result and gets the final text.
  // These are assertions because the positions are indexed just below.
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  ASSERT_EQ(c.size(), 2u);
  // Overlap: B and C started while A's slow first reply was pending; C ended first.
  EXPECT_LT(b[0], a[1]);
  EXPECT_LT(c[0], a[1]);
  EXPECT_LT(c[1], a[1]);

  EXPECT_EQ(banc.outils_envoyes(0).back(), "task");
  // The order of the tools is checked as well. No kind receives task, so sub-agents are offered no
  // way to start others; explore has neither run nor the writing tools, and verify has run but no
  // edit, write or mkdir.
  EXPECT_THAT(banc.outils_envoyes(a[0]),
              ElementsAre("tree", "find", "grep", "read", "ls", "search", "todo_write", "todo_read"));
  EXPECT_THAT(banc.outils_envoyes(b[0]), ElementsAre("tree", "find", "grep", "read", "edit", "write", "mkdir",
                                                     "ls", "run", "search", "todo_write", "todo_read"));
  EXPECT_THAT(banc.outils_envoyes(c[0]),
              ElementsAre("tree", "find", "grep", "read", "ls", "run", "search", "todo_write", "todo_read"));

  // The parent's last request carries the four results at once: it waited for the slowest task
  // before asking its model again.
  const auto resultats = banc.resultats_envoyes(banc.serveur.nb_requetes() - 1);
  ASSERT_EQ(resultats.size(), 4u);
  EXPECT_EQ(
      resultats[0],
      R"(task {"type": "explore", "description": "cartographie", "summary": "A fini", "modified": []})");
  EXPECT_TRUE(resultats[1].starts_with("ls {")) << resultats[1];
  EXPECT_EQ(
      resultats[2],
      R"(task {"type": "implement", "description": "implement", "summary": "B fini", "modified": ["b.txt"]})");
  EXPECT_EQ(resultats[3],
            R"(task {"type": "verify", "description": "verify", "summary": "C fini", "modified": []})");
  EXPECT_EQ(tests::lire(banc.temp.chemin() / "b.txt"), "b");
  // The sub-agent's change is the parent's too, but not a change of its own.
  EXPECT_EQ(banc.parent->etat().modifies, std::vector<std::string>{"b.txt"});
  EXPECT_FALSE(banc.parent->etat().mutation);

  // The three tasks start together, so the order of their status messages is not fixed. Reading
  // the lists without the lock is possible here because ask has returned and the tasks have ended.
  EXPECT_THAT(banc.statuts,
              UnorderedElementsAre("sous-agent explore: cartographie", "sous-agent implement: implement",
                                   "sous-agent verify: verify"));
  // Sub-agents' tools are traced under their kind, and all before the parent reports its task calls.
  const auto& t = banc.traces;
  for (const char* trace : {"start explore:ls", "end implement:write", "end verify:run"}) {
    EXPECT_NE(std::find(t.begin(), t.end(), trace), t.end()) << trace;
  }
  // A colon marks a sub-agent's trace, as in "explore:ls"; the names of the parent's own tools
  // have none.
  const auto premiere_task = std::find(t.begin(), t.end(), "start task");
  ASSERT_NE(premiere_task, t.end());
  EXPECT_TRUE(std::none_of(premiere_task, t.end(),
                           [](const std::string& x) { return x.find(':') != std::string::npos; }));
}

TEST(ConcurrenceSousAgents, AnnulationPendantLesTaches) {
  // Waits until the fixture has received n requests. Cancelling earlier could catch a task before
  // its start, which gives a different error from an interruption in flight.
  const auto attendre_requetes = [](const FixtureOllama& serveur, std::size_t n) {
    while (serveur.nb_requetes() < n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  const Json lents =
      Json::array({pour("brief 1", {{"delai_ms", 30000}}), pour("brief 2", {{"delai_ms", 30000}}),
                   pour("brief 3", {{"delai_ms", 30000}})});
  const std::vector<Appel> appels = {appel_task({{"prompt", "brief 1"}}), appel_task({{"prompt", "brief 2"}}),
                                     appel_task({{"prompt", "brief 3"}, {"description", "trois"}})};

  // Each sub-agent in flight comes back interrupted.
  {
    BancSousAgents banc(lents);
    std::vector<std::string> resultats;
    // The thread fills `resultats`, which may be read just after the join. The bench is declared
    // before the thread, so it outlives it even if the block is left early.
    std::jthread lot([&] { resultats = executer_appels_task(*banc.parent, appels); });
    attendre_requetes(banc.serveur, 3);
    banc.parent->cancel();
    lot.join();
    // A call without a type runs as explore, and one without a description is labelled by that
    // kind.
    const std::string interrompu = R"({"error": "sous-agent interrompu", "type": "explore", "description": )";
    EXPECT_THAT(resultats, ElementsAre(interrompu + "\"explore\"}", interrompu + "\"explore\"}",
                                       interrompu + "\"trois\"}"));
  }
  // The parent's request ends interrupted, its history as before.
  {
    Json script = lents;
    // This step has no brief, so it goes to the parent although it comes last in the script.
    script.push_back({{"appels", Json::array({task("explore", "brief 1"), task("explore", "brief 2"),
                                              task("explore", "brief 3")})}});
    BancSousAgents banc(script);
    const std::vector<Json> avant = banc.parent->historique();
    std::jthread annulation([&] {
      // Four requests: the parent's own, already answered, and one pending for each of the three
      // sub-agents.
      attendre_requetes(banc.serveur, 4);
      banc.parent->cancel();
    });
    EXPECT_THROW(banc.parent->ask("délègue"), AgentInterrupted);
    ASSERT_EQ(banc.parent->historique().size(), avant.size());
    // rfind from position 0 tests for a prefix: the system message must begin with its former text
    // but may have gained something after it.
    EXPECT_EQ(banc.parent->historique()[0]["content"].get<std::string>().rfind(
                  avant[0]["content"].get<std::string>(), 0),
              0u);
  }
}

// Sub-agents share their parent's cancel flag down to their tools: cancelling the parent kills the
// commands they are running, each run comes back interrupted, and the request ends at once.
TEST(ConcurrenceSousAgents, AnnulationTueLesCommandesEnCours) {
  const Json dort = {{"appels", Json::array({appel("run", {{"command", "sleep 300"}})})}};
  BancSousAgents banc(
      Json::array({pour("brief 1", dort),
                   pour("brief 2", dort),
                   {{"appels", Json::array({task("verify", "brief 1"), task("verify", "brief 2")})}}}));
  std::vector<std::string> fins_de_run;
  std::size_t runs_lances = 0;
  // The callbacks are copied from the parent and put back before ask, so that on_status still
  // records while on_tool is replaced.
  Rappels rappels = banc.parent->rappels();
  rappels.on_tool = [&](const std::string& phase, const std::string& nom, const Json& donnees) {
    if (nom != "verify:run") return;
    std::lock_guard verrou(banc.mutex);
    if (phase == "start")
      ++runs_lances;
    else
      fins_de_run.push_back(donnees.get<std::string>());
  };
  banc.parent->changer_rappels(std::move(rappels));
  const auto ws = banc.temp.chemin();
  // Written by the cancelling thread and read by this one after the join, which makes the access
  // free of a race.
  std::chrono::steady_clock::time_point annule;
  std::jthread annulation([&] {
    const auto lances = [&] {
      std::lock_guard verrou(banc.mutex);
      return runs_lances == 2;
    };
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The start trace can come before the command exists, so the loop also waits for two processes
    // in the workspace. The limit of 30 seconds lets the test go on and fail when a command does
    // not start, where an endless wait would hang.
    while ((!lances() || tests::processus_dans(ws).size() < 2) && std::chrono::steady_clock::now() < limite) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    annule = std::chrono::steady_clock::now();
    banc.parent->cancel();
  });
  EXPECT_THROW(banc.parent->ask("délègue"), AgentInterrupted);
  // Taken before the join, so that the measure ends with the request and not with the helper
  // thread.
  const auto fin = std::chrono::steady_clock::now();
  annulation.join();
  const auto attente = std::chrono::duration_cast<std::chrono::milliseconds>(fin - annule);
  std::cout << "[ mesure ] annulation → fin de la requête : " << attente.count() << " ms\n";
  EXPECT_LT(attente, std::chrono::seconds(10));  // the commands would run 300 s
  // Both calls must have reported an end: an interrupted run still gives its result to the
  // callback before the request finishes.
  ASSERT_EQ(fins_de_run.size(), 2u);
  for (const auto& resultat : fins_de_run) {
    EXPECT_TRUE(resultat.starts_with(R"({"error": "commande interrompue", "command": "sleep 300")"))
        << resultat;
  }
  // No process may remain in the workspace, whatever the results said about the interruption.
  EXPECT_EQ(tests::attendre_disparition([&] { return tests::processus_dans(ws); }), std::vector<long>{});
}

TEST(SousAgents, ParentEnLectureSeuleLesEcrituresDUnImplementSontRefusees) {
  // The sub-agent is of a kind that writes, but it inherits the parent's read-only mode. Its model
  // asks for a write all the same, gets a refusal as the tool's result, and can still conclude
  // normally.
  BancSousAgents banc(
      Json::array({
          {{"appels", Json::array({task("implement", "écris b")})}},
          pour("écris b", {{"appels", Json::array({appel("write", {{"path", "b.txt"}, {"content", "b"}})})}}),
          pour("écris b", texte("impossible")),
          texte("compris"),
      }),
      /*read_only=*/true);
  EXPECT_EQ(banc.parent->ask("délègue"), "compris");
  const auto enfant = banc.requetes_de("écris b");
  ASSERT_EQ(enfant.size(), 2u);
  // The last message of the sub-agent's second request is the result of its write call.
  const Json refus = banc.serveur.requetes().at(enfant[1])["messages"].back();
  EXPECT_EQ(refus["content"],
            support::ecrire_json(Json{{"error", reglages::ERREUR_LECTURE_SEULE}, {"tool", "write"}}));
  EXPECT_FALSE(std::filesystem::exists(banc.temp.chemin() / "b.txt"));
  // Request 0 is the parent's, 1 and 2 are the sub-agent's, and 3 is the parent's again. The
  // refused write leaves the list of modified files empty.
  EXPECT_EQ(
      banc.resultats_envoyes(3).at(0),
      R"(task {"type": "implement", "description": "implement", "summary": "impossible", "modified": []})");
}

// Specs refused before any sub-agent is built, and arguments in shapes a small model sends.
TEST(SousAgents, SpecsRefuseesEtArgumentsMalFormes) {
  // A single reply is scripted, for the one valid call below. Its brief is sent as the number 42
  // and must arrive as text for the step to match.
  BancSousAgents banc(Json::array({pour("42", texte("quarante-deux"))}));
  // Seven calls give six results: the ls call is skipped, and the others keep their order. A list
  // of kinds is joined with a comma, so two of them form an unknown type, while a list of one is
  // accepted once trimmed and lowercased. A missing prompt and a blank one give the same error.
  const std::vector<Appel> appels = {
      appel_task({{"type", "audit"}, {"prompt", "x"}}),
      appel_task({{"type", 7}, {"prompt", "x"}}),
      appel_task({{"type", Json::array({"explore", "verify"})}, {"prompt", "x"}}),
      {"ls", Json::object()},
      appel_task({{"type", "explore"}, {"prompt", "   "}}),
      appel_task(Json::object()),
      appel_task({{"type", Json::array({" Verify"})}, {"prompt", 42}, {"description", nullptr}}),
  };
  const std::string types = R"(, "types": ["explore", "implement", "verify"]})";
  EXPECT_THAT(
      executer_appels_task(*banc.parent, appels),
      ElementsAre(
          R"({"error": "type inconnu: audit")" + types, R"({"error": "type inconnu: 7")" + types,
          R"({"error": "type inconnu: explore,verify")" + types, R"({"error": "prompt requis"})",
          R"({"error": "prompt requis"})",
          R"({"type": "verify", "description": "verify", "summary": "quarante-deux", "modified": []})"));
  // The one request is that of the valid call, so the refused ones never reached the model.
  EXPECT_EQ(banc.serveur.nb_requetes(), 1u);

  const Json description_tache = {{"prompt", "x"}};
  // The third argument makes the bench's agent a sub-agent itself, which may not start tasks; its
  // script is empty because no request is expected.
  BancSousAgents sous_agent(Json::array(), false, true);
  EXPECT_EQ(detail::une_tache(*sous_agent.parent, description_tache),
            R"({"error": "un sous-agent ne peut pas appeler task"})");
  // The flag is set by hand to try a call made after a cancellation. It must be cleared
  // afterwards, or the calls below would return this error instead of their own.
  banc.parent->marquer_annulation();
  EXPECT_EQ(detail::une_tache(*banc.parent, description_tache), R"({"error": "requête interrompue"})");
  banc.parent->effacer_annulation();

  // A sub-agent that throws (here through a callback) gives the task's error object.
  Rappels rappels = banc.parent->rappels();
  // The exception is raised inside each task. It must be turned into that task's result, so that
  // one failure neither reaches the caller nor costs the other task its result.
  rappels.on_status = [](const std::string&) { throw std::runtime_error("console fermée"); };
  banc.parent->changer_rappels(std::move(rappels));
  EXPECT_THAT(
      executer_appels_task(*banc.parent, {appel_task(description_tache), appel_task(description_tache)}),
      ElementsAre(R"({"error": "console fermée", "tool": "task"})",
                  R"({"error": "console fermée", "tool": "task"})"));
  // Still one request: the status is announced before the model is asked, so these tasks failed
  // without a call.
  EXPECT_EQ(banc.serveur.nb_requetes(), 1u);
}

TEST(SousAgents, ResumeLongCoupeEtEchecDuModeleSansDommagePourLeParent) {
  // Longer than the limits: the summary is trimmed, then cut to 2400 characters followed by an
  // ellipsis, and the description is cut to 80 without one.
  const std::string long_resume(3000, 'x');
  const std::string longue_description = std::string(100, 'd');
  BancSousAgents banc(Json::array({
      {{"appels",
        Json::array({task("explore", "résume", longue_description.c_str()), task("explore", "échoue")})}},
      pour("résume", texte("  " + long_resume + "  ")),
      pour("échoue", {{"statut", 404}, {"erreur", "model \"m\" not found, try pulling it first"}}),
      texte("je continue"),
  }));
  EXPECT_EQ(banc.parent->ask("délègue"), "je continue");
  const auto resultats = banc.resultats_envoyes(3);
  ASSERT_EQ(resultats.size(), 2u);
  // Skips the five characters of "task " that resultats_envoyes puts before the JSON.
  const Json resume = Json::parse(resultats[0].substr(5));
  EXPECT_EQ(resume["summary"], std::string(2400, 'x') + "…");
  EXPECT_EQ(resume["description"], std::string(80, 'd'));
  // The raw strings use the delimiter j because the text contains a parenthesis followed by a
  // quote, after 404, which would close an ordinary one.
  EXPECT_EQ(resultats[1],
            R"j(task {"error": "model \"m\" not found, try pulling it first (status code: 404)", )j"
            R"j("type": "explore", "description": "explore"})j");
  // System prompt, question, the reply with two calls, two tool results and the final answer. The
  // sub-agents' own messages stay out of the parent's history, and the failed task takes its place
  // like the other.
  EXPECT_EQ(banc.parent->historique().size(), 6u);
}

}  // namespace
}  // namespace velquin::agent
