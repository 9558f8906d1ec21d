#include "velquin/agent/agent.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "commun/aides_tests.hpp"
#include "serveurs/fixture_ollama.hpp"
#include "velquin/agent/resultats.hpp"
#include "velquin/modele/erreurs_modele.hpp"

namespace velquin::agent {
namespace {

using tests::FixtureOllama;

// A "read" tool that counts its calls and answers with the path it was given.
struct Banc {
  // Declared before `agent`, like the counter and the status list, so that all three are destroyed
  // after it: the tool and the status callback write to them through `this`. A Banc must therefore
  // stay where it was built.
  FixtureOllama serveur;
  int lectures = 0;
  std::vector<std::string> statuts;
  std::unique_ptr<Agent> agent;

  explicit Banc(Json script, long max_rounds = 40, bool read_only = false) : serveur(std::move(script)) {
    modele::Outil read;
    read.nom = "read";
    read.documentation = "Lit un fichier.\n\nArgs:\n    path: Chemin.";
    read.parametres = {{"path", modele::TypeParametre::texte, {}}};
    read.fonction = [this](const Json& arguments) {
      // The count goes into the answer, so that a replayed result can be told from a second
      // execution: a repeated read that really ran would say "lignes": 2.
      ++lectures;
      return support::ecrire_json(Json{{"path", arguments["path"]}, {"lignes", lectures}});
    };
    OptionsAgent options;
    options.model = "m";
    options.host = serveur.hote();
    options.workspace = "/tmp";
    options.tools = modele::Tools({read});
    options.max_rounds = max_rounds;
    // Far above what these scripts add to the history, so that compaction does not rewrite the
    // messages under test.
    options.context_char_budget = 500000;
    options.ask_char_budget = 0;
    options.read_only = read_only;
    options.rappels.on_status = [this](const std::string& statut) { statuts.push_back(statut); };
    agent = std::make_unique<Agent>(std::move(options));
  }

  // The last message of the n-th chat request.
  Json dernier_envoye(std::size_t n) const { return serveur.requetes().at(n)["messages"].back(); }
};

// One script step that makes the model ask for a single read: {"appels": [{"nom": "read",
// "arguments": {"path": chemin}}]}. The number of braces matters, because Json turns a list of
// string-keyed pairs into an object and other lists into arrays.
Json appel_read(const char* chemin) {
  return Json{{"appels", {{{"nom", "read"}, {"arguments", {{"path", chemin}}}}}}};
}

// An agent with the real tool set on `workspace`, talking to `serveur`, its commands unconfined.
std::unique_ptr<Agent> agent_sur(const std::filesystem::path& workspace, const FixtureOllama& serveur,
                                 OptionsAgent options = {}) {
  // The host and the sandbox setting are overwritten whatever the caller passed; the remaining
  // options go through untouched, which is how a test installs its hooks before the agent exists.
  options.host = serveur.hote();
  options.options_sandbox.sandbox = false;
  return Agent::files(workspace.string(), std::move(options));
}

TEST(AgentAsk, ReponseTexteEtRequeteEnvoyee) {
  Banc banc(Json::array({{{"texte", "Bonjour !"}, {"pensee", "hmm"}}}));
  EXPECT_EQ(banc.agent->ask("salut"), "Bonjour !");
  const Json requete = banc.serveur.requetes().at(0);
  EXPECT_EQ(requete["model"], "m");
  EXPECT_EQ(requete["stream"], false);
  EXPECT_EQ(requete["tools"][0]["function"]["name"], "read");
  // The state block is part of the system message, after the prompt. The comparison is a prefix
  // check that stops at the window figure, so the numbers after it may change freely.
  const std::string systeme = requete["messages"][0]["content"];
  EXPECT_EQ(systeme.rfind(
                "Tu es un agent utile. Réponds en français.\n\nÉTAT:\nDemande: salut\nFenêtre (approx): ", 0),
            0u)
      << systeme;
  // System, user and assistant. The stored answer has only a role and a content: the reply's
  // "pensee" does not reach the history.
  ASSERT_EQ(banc.agent->historique().size(), 3u);
  EXPECT_EQ(support::ecrire_json(banc.agent->historique()[2]),
            R"({"role": "assistant", "content": "Bonjour !"})");
}

TEST(AgentAsk, AppelsNatifsPuisRecuperesDepuisLeTexte) {
  // The first reply carries a native call whose arguments arrive as JSON text, the second only a
  // fenced JSON block in its content. Both must end in an executed read, and the third reply
  // closes the request.
  Banc banc(Json::array({
      {{"texte", "je regarde"},
       {"appels", {{{"nom", "read"}, {"arguments", {{"path", "a"}}}}}},
       {"arguments_en_texte", true}},
      {{"texte", "```json\n{\"name\": \"read\", \"arguments\": {\"path\": \"b\"}}\n```"}},
      {{"texte", "fini"}},
  }));
  EXPECT_EQ(banc.agent->ask("lis"), "fini");
  EXPECT_EQ(banc.lectures, 2);
  const auto& h = banc.agent->historique();
  // System, user, then call and result for "a", call and result for "b", and the final answer: 1 +
  // 1 + 2 + 2 + 1 = 7. The recovered call empties the content at index 4 and moves into
  // "tool_calls".
  ASSERT_EQ(h.size(), 7u);
  EXPECT_EQ(h[2]["content"], "je regarde");
  EXPECT_EQ(support::ecrire_json(h[3]),
            R"({"role": "tool", "tool_name": "read", "content": "{\"path\": \"a\", \"lignes\": 1}"})");
  EXPECT_EQ(
      support::ecrire_json(h[4]),
      R"({"role": "assistant", "content": "", "tool_calls": [{"function": {"name": "read", "arguments": {"path": "b"}}}]})");
  EXPECT_EQ(banc.statuts, std::vector<std::string>{"appel d'outil récupéré depuis le texte"});
  // What goes back to the server is the rewritten message, not the text.
  EXPECT_EQ(banc.serveur.requetes().at(2)["messages"][4]["tool_calls"][0]["function"]["arguments"]["path"],
            "b");
}

TEST(AgentAsk, LotRepeteRenvoieLeResultatPuisClotAuDeuxiemeRepeat) {
  // The first batch runs. The second, identical, is answered from the stored result behind a note,
  // as request 2 shows. The third ends the tool phase: request 3 is sent without "tools" and
  // finishes with BUDGET, so the model can only write its conclusion. The read itself ran once.
  Banc banc(Json::array({appel_read("a"), appel_read("a"), appel_read("a"), {{"texte", "résumé"}}}));
  EXPECT_EQ(banc.agent->ask("lis a"), "résumé");
  EXPECT_EQ(banc.lectures, 1);
  EXPECT_EQ(banc.dernier_envoye(2)["content"],
            "résultat déjà obtenu, passe à l'étape suivante ou conclus\n{\"path\": \"a\", \"lignes\": 1}");
  const Json finale = banc.serveur.requetes().at(3);
  EXPECT_FALSE(finale.contains("tools"));
  EXPECT_EQ(finale["messages"].back()["content"], BUDGET);
}

TEST(AgentAsk, ReponseVideRelanceeUneSeuleFois) {
  // An empty answer triggers one more request ending with REPONSE_VIDE. The second reply is blank
  // too, yet it is returned as it came, two spaces included, so a silent model cannot keep the
  // loop going.
  Banc banc(Json::array({{{"texte", ""}}, {{"texte", "  "}}}));
  EXPECT_EQ(banc.agent->ask("?"), "  ");
  EXPECT_EQ(banc.serveur.nb_requetes(), 2u);
  EXPECT_EQ(banc.dernier_envoye(1)["content"], REPONSE_VIDE);
}

TEST(AgentAsk, BudgetDeToursApresUnOutil) {
  // The single round is spent on the tool call. The agent still makes one call beyond the limit,
  // ending with BUDGET, so that the user gets an answer built on the result instead of a bare
  // stop.
  Banc banc(Json::array({appel_read("a"), {{"texte", "bilan"}}}), /*max_rounds=*/1);
  EXPECT_EQ(banc.agent->ask("lis"), "bilan");
  EXPECT_EQ(banc.lectures, 1);
  EXPECT_EQ(banc.dernier_envoye(1)["content"], BUDGET);
}

TEST(AgentAsk, LectureSeuleRefuseLesOutilsQuiModifient) {
  // This bench registers only `read`, yet the call to `run` gets the read-only refusal: that check
  // answers before the tool's absence from the registry does. The refusal goes back as a tool
  // result and the model continues.
  Banc banc(Json::array({{{"appels", {{{"nom", "run"}, {"arguments", {{"command", "rm -rf /"}}}}}}},
                         {{"texte", "ok"}}}),
            40, /*read_only=*/true);
  EXPECT_EQ(banc.agent->ask("efface"), "ok");
  EXPECT_EQ(
      banc.dernier_envoye(1)["content"],
      R"j({"error": "mode lecture seule : outil interdit (edit, write, mkdir et run sont désactivés)", "tool": "run"})j");
}

// The hook judges what will run: a blank `command` that the registry fills from `cmd` is judged as
// that command, never as an empty one (which a policy lets through).
TEST(AgentAsk, LeHookVoitLaCommandeQuiSeraLancee) {
  // The three blank forms a model may send for `command`: empty, null and whitespace only. In each
  // of them `cmd` holds the real command.
  for (const Json& command : {Json(""), Json(nullptr), Json("   ")}) {
    tests::DossierTemporaire temp;
    std::filesystem::create_directory(temp.chemin() / "build");
    FixtureOllama serveur(Json::array({
        {{"appels", {{{"nom", "run"}, {"arguments", {{"command", command}, {"cmd", "rm -rf build"}}}}}}},
        {{"texte", "ok"}},
    }));
    OptionsAgent options;
    // Filled through a reference held by the agent's hook, so it has to outlive the agent, which
    // is declared after it.
    std::vector<Json> juges;
    options.rappels.on_before_tool = [&juges](const std::string&, const Json& arguments) {
      juges.push_back(arguments);
      return false;
    };
    auto agent = agent_sur(temp.chemin(), serveur, std::move(options));
    EXPECT_EQ(agent->ask("nettoie"), "ok");
    ASSERT_EQ(juges.size(), 1u) << command.dump();
    EXPECT_EQ(juges[0]["command"], "rm -rf build") << command.dump();
    // The alias is gone by the time the hook is called: it sees one `command` key and no second
    // spelling that could disagree with it.
    EXPECT_FALSE(juges[0].contains("cmd"));
    EXPECT_TRUE(std::filesystem::exists(temp.chemin() / "build")) << command.dump();
  }
}

TEST(AgentAsk, RefusDuHookAvantOutil) {
  Banc banc(Json::array({appel_read("a"), {{"texte", "ok"}}}));
  // The callbacks are copied, changed and put back as a whole. Starting from an empty Rappels
  // would drop the status callback installed by the bench.
  Rappels rappels = banc.agent->rappels();
  rappels.on_before_tool = [](const std::string&, const Json&) { return false; };
  banc.agent->changer_rappels(std::move(rappels));
  EXPECT_EQ(banc.agent->ask("lis"), "ok");
  EXPECT_EQ(banc.lectures, 0);
  EXPECT_EQ(banc.dernier_envoye(1)["content"], R"({"error": "action refusée", "tool": "read"})");
}

TEST(AgentRetries, ErreursServeurDeuxEssaisPuisLErreur) {
  const Json erreur500 = {{"statut", 500}, {"erreur", "llama runner crashed"}};
  // One first attempt and two retries make three requests and two status lines. The third failure
  // is thrown to the caller, with the HTTP status appended to the server's message.
  Banc banc(Json::array({erreur500, erreur500, erreur500}));
  try {
    banc.agent->ask("x");
    FAIL() << "aucune erreur";
  } catch (const modele::ErreurModele& erreur) {
    EXPECT_STREQ(erreur.what(), "llama runner crashed (status code: 500)");
    EXPECT_EQ(ask_error_hint(erreur, "m"),
              "Le serveur du modèle a refusé la requête. Réessaie, ou /reset si ça se répète.");
  }
  EXPECT_EQ(banc.serveur.nb_requetes(), 3u);
  EXPECT_EQ(banc.statuts, std::vector<std::string>(2, "erreur serveur — historique réduit, nouvel essai"));
  EXPECT_EQ(banc.agent->historique().back()["content"], "x");  // an error leaves the user message
}

TEST(AgentRetries, JsonDOutilCasseRelanceAvecLaConsigne) {
  // Also a 500, but its text announces a tool call that could not be parsed. It takes another path
  // than the crash above: the retry ends with JSON_CASSE, so the model is told what to correct.
  const Json casse = {{"statut", 500},
                      {"erreur", "error parsing tool call: raw='{\"a', err=unexpected end of JSON input"}};
  Banc banc(Json::array({casse, {{"texte", "réparé"}}}));
  EXPECT_EQ(banc.agent->ask("x"), "réparé");
  EXPECT_EQ(banc.dernier_envoye(1)["content"], JSON_CASSE);
  EXPECT_EQ(banc.statuts, std::vector<std::string>{"JSON d'outil invalide — nouvel essai"});

  // Each retry uses up a round: with two rounds, two broken replies end on the budget's last call.
  Banc court(Json::array({casse, casse, {{"texte", "bilan"}}}), /*max_rounds=*/2);
  EXPECT_EQ(court.agent->ask("x"), "bilan");
  // Requests 0 and 1 got the broken replies and used up both rounds; request 2 is the closing
  // call.
  EXPECT_EQ(court.dernier_envoye(2)["content"], BUDGET);
}

TEST(AgentRetries, ReponsesIllisiblesDonnentUneErreurClaire) {
  struct Cas {
    Json etape;
    const char* debut_message;
  };
  // Not JSON at all, truncated JSON, an empty body, valid JSON without a message, a
  // 20,000,000-character body and a dropped connection. Each must surface as ErreurModele with its
  // own opening words, never as a parser exception or an empty answer.
  const Cas cas[] = {
      {{{"corps", "<html>bonjour</html>"}}, "réponse d'Ollama illisible"},
      {{{"corps", "{\"message\": {\"content\": \"tronq"}}, "réponse d'Ollama illisible"},
      {{{"corps", ""}}, "réponse d'Ollama illisible"},
      {{{"corps", "{\"done\": true}"}}, "réponse d'Ollama sans message"},
      {{{"corps_geant", 20'000'000}}, "réponse d'Ollama démesurée"},
      {{{"coupure", true}}, "la connexion à Ollama a été coupée"},
  };
  for (const auto& c : cas) {
    Banc banc(Json::array({c.etape}));
    try {
      banc.agent->ask("x");
      ADD_FAILURE() << c.etape.dump().substr(0, 80);
    } catch (const modele::ErreurModele& erreur) {
      EXPECT_EQ(std::string(erreur.what()).rfind(c.debut_message, 0), 0u) << erreur.what();
    }
    // The system and user messages: the failed exchange adds no assistant message.
    EXPECT_EQ(banc.agent->historique().size(), 2u);
  }
}

TEST(ConcurrenceAgent, CancelPendantUneReponseLente) {
  Banc banc(Json::array({{{"texte", "trop tard"}, {"delai_ms", 10000}}}));
  std::chrono::steady_clock::time_point annule, leve;
  // A plain bool and plain time points are enough, because the worker writes them and this thread
  // reads them only after join().
  bool interrompue = false;
  std::thread ouvrier([&] {
    try {
      banc.agent->ask("lent");
    } catch (const AgentInterrupted& e) {
      leve = std::chrono::steady_clock::now();
      interrompue = std::string(e.what()) == "requête interrompue";
    }
  });
  while (banc.serveur.nb_requetes() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The server has the request by now; the pause lets the worker settle into waiting for the
  // reply, so that the cancellation lands in the middle of the call.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  annule = std::chrono::steady_clock::now();
  banc.agent->cancel();
  // Joined before the first ASSERT: a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable would terminate the process.
  ouvrier.join();
  ASSERT_TRUE(interrompue);
  // Far under the answer's 10 s, and out of reach of a loaded machine's scheduling.
  EXPECT_LT(leve - annule, std::chrono::seconds(5));
  // Only the state block may differ from before the request.
  ASSERT_EQ(banc.agent->historique().size(), 1u);
  EXPECT_EQ(banc.agent->historique()[0]["content"].get<std::string>().rfind(SYSTEME_NU, 0), 0u);

  // The next request gets a fresh provider and a cleared flag.
  banc.serveur.ajouter({{"texte", "de nouveau là"}});
  EXPECT_EQ(banc.agent->ask("encore"), "de nouveau là");
}

TEST(ConcurrenceAgent, AnnulationDemandeeAvantLaRequeteParLeFrontal) {
  Banc banc(Json::array({{{"texte", "jamais"}}}));
  std::atomic<bool> deja{true};
  // Replaces the clearing of the flag that `ask` performs when it starts. This version clears the
  // flag and then sets it again if a cancellation was already pending, so a request cancelled
  // before it began throws without contacting the server.
  banc.agent->changer_reinitialisation_annulation([&] {
    banc.agent->effacer_annulation();
    if (deja) banc.agent->marquer_annulation();
  });
  EXPECT_THROW(banc.agent->ask("x"), AgentInterrupted);
  EXPECT_EQ(banc.serveur.nb_requetes(), 0u);
}

// A helper the request created and a later command replaced by a link out: the clean-up removes the
// link, never its target.
TEST(AgentFichiers, MenageDUnHelperDevenuLienNeSuitPasLeLien) {
  // `dehors` stands for a place outside the agent's workspace; its file has to survive the
  // clean-up of `temp`.
  tests::DossierTemporaire temp, dehors;
  tests::ecrire(dehors.chemin() / "precieux.py", "garde-moi");
  const std::string remplacer =
      "rm tmp_essai.py && ln -s " + (dehors.chemin() / "precieux.py").string() + " tmp_essai.py";
  FixtureOllama serveur(Json::array({
      {{"appels", {{{"nom", "write"}, {"arguments", {{"path", "tmp_essai.py"}, {"content", "x"}}}}}}},
      {{"appels", {{{"nom", "run"}, {"arguments", {{"command", remplacer}}}}}}},
      {{"texte", "fini"}},
  }));
  auto agent = agent_sur(temp.chemin(), serveur);
  EXPECT_EQ(agent->ask("essaie"), "fini");
  // is_symlink looks at the link itself, whereas exists would follow it and report on the target.
  EXPECT_FALSE(std::filesystem::is_symlink(temp.chemin() / "tmp_essai.py"));
  EXPECT_EQ(tests::lire(dehors.chemin() / "precieux.py"), "garde-moi");
}

}  // namespace
}  // namespace velquin::agent

namespace velquin::agent {
namespace {

TEST(AgentCycle, ResetEtChangementDEspace) {
  Banc banc(Json::array({{{"texte", "un"}}}));
  banc.agent->ask("premier");
  ASSERT_EQ(banc.agent->historique().size(), 3u);
  banc.agent->reset();
  ASSERT_EQ(banc.agent->historique().size(), 1u);
  // After a reset the system message is the bare prompt: the state block, which `ask` adds, is
  // gone as well.
  EXPECT_EQ(support::ecrire_json(banc.agent->historique()[0]),
            R"({"role": "system", "content": "Tu es un agent utile. Réponds en français."})");
  EXPECT_EQ(banc.agent->chars_envoyes(), 0u);

  const char* home = std::getenv("HOME");
  // Copied into a string before setenv, which may invalidate the pointer returned by getenv. An
  // unset HOME is remembered through `home` being null, and is unset again below.
  const std::string ancien_home = home ? home : "";
  ::setenv("HOME", "/tmp", 1);
  // With HOME=/tmp the path expands to /tmp/./x/../y and is normalised to /tmp/y. The expansion
  // happens during this call, so HOME can be restored before the checks.
  banc.agent->set_workspace("~/./x/../y");
  if (home)
    ::setenv("HOME", ancien_home.c_str(), 1);
  else
    ::unsetenv("HOME");
  EXPECT_EQ(banc.agent->workspace(), std::filesystem::path("/tmp/y"));
  EXPECT_TRUE(banc.agent->etat().demande.empty());
  // The tool set and the prompt are rebuilt for the new workspace.
  EXPECT_EQ(banc.agent->outils().names(),
            (std::vector<std::string>{"tree", "find", "grep", "read", "edit", "write", "mkdir", "ls", "run",
                                      "search", "todo_write", "todo_read", "task"}));
  EXPECT_NE(banc.agent->historique()[0]["content"].get<std::string>().find("Espace de travail : /tmp/y\n"),
            std::string::npos);
}

}  // namespace
}  // namespace velquin::agent

namespace velquin::agent {
namespace {

// A request on a real workspace with the real tool set: the state block follows the changes, a
// missing program gets the install hint, and at the end the scratch area is empty and the helper
// files created by the request are gone while the deliverables stay.
TEST(AgentFichiers, EtatIndiceEtMenageDeFinDeRequete) {
  tests::DossierTemporaire temp;
  auto ecrit = [](const char* chemin) {
    return Json{{"nom", "write"}, {"arguments", {{"path", chemin}, {"content", "x"}}}};
  };
  // Request 0 gets the three writes and request 1 the failing run. The three "fini" answer
  // requests 2, 3 and 4, because two nudges each send the first answers back to the model.
  FixtureOllama serveur(Json::array({
      {{"appels",
        Json::array({ecrit("tmp_essai.py"), ecrit("garde.py"), ecrit(".velquin/scratch/brouillon.py")})}},
      {{"appels", Json::array({{{"nom", "run"}, {"arguments", {{"command", "programme-absent-velquin"}}}}})}},
      {{"texte", "fini"}},
      {{"texte", "fini"}},
      {{"texte", "fini"}},
  }));
  auto agent = agent_sur(temp.chemin(), serveur);
  EXPECT_EQ(agent->ask("écris"), "fini");

  EXPECT_FALSE(std::filesystem::exists(temp.chemin() / "tmp_essai.py"));
  EXPECT_TRUE(std::filesystem::exists(temp.chemin() / "garde.py"));
  EXPECT_TRUE(std::filesystem::is_empty(temp.chemin() / ".velquin" / "scratch"));
  // The scratch file is not counted as a modification, while the helper stays listed although the
  // clean-up has deleted it.
  EXPECT_EQ(agent->etat().modifies, (std::vector<std::string>{"tmp_essai.py", "garde.py"}));

  const auto requetes = serveur.requetes();
  const Json messages = requetes.at(2)["messages"];
  const std::string run = messages.back()["content"];
  // 127 is the shell's exit code for a command it cannot find. The hint follows the result's
  // closing brace after an empty line.
  EXPECT_TRUE(run.starts_with("exit_code: 127\n")) << run;
  EXPECT_TRUE(run.ends_with("}\n\n" + std::string(HINT_INSTALL))) << run;
  const std::string systeme = messages[0]["content"];
  EXPECT_NE(systeme.find("\nModifiés: tmp_essai.py, garde.py\nDernier run: exit 127\n"), std::string::npos)
      << systeme;
  // The install nudge, then the verification nudge, each once.
  EXPECT_EQ(requetes.at(3)["messages"].back()["content"], RELANCE_INSTALL);
  EXPECT_EQ(requetes.at(4)["messages"].back()["content"], RELANCE);
}

}  // namespace
}  // namespace velquin::agent

namespace velquin::agent {
namespace {

// An agent built as the launcher builds it, on a temp workspace, so that the todo tools are its own.
struct BancPlan {
  // The workspace and the server come before `agent`, so the agent is destroyed while both still
  // exist.
  tests::DossierTemporaire temp;
  FixtureOllama serveur;
  std::vector<std::string> statuts;
  std::unique_ptr<Agent> agent;

  explicit BancPlan(Json script, bool sous_agent = false) : serveur(std::move(script)) {
    OptionsAgent options;
    options.host = serveur.hote();
    options.options_sandbox.sandbox = false;
    options.sous_agent = sous_agent;
    options.rappels.on_status = [this](const std::string& statut) { statuts.push_back(statut); };
    agent = Agent::files(temp.chemin().string(), std::move(options));
  }

  Json envoye(std::size_t n) const { return serveur.requetes().at(n)["messages"]; }
};

// A bare call, not a script step: it goes inside an "appels" array, where it can share a batch
// with other calls.
Json appel_plan(Json todos) { return {{"nom", "todo_write"}, {"arguments", {{"todos", std::move(todos)}}}}; }

TEST(AgentPlan, LigneDEtatEtRelanceApresLaVerification) {
  // The second item has no status, and the state block below shows it as pending.
  const Json ouvert = Json::array(
      {{{"id", 1}, {"content", "écrire a"}, {"status", "in_progress"}}, {{"id", 2}, {"content", "tester"}}});
  const Json clos = Json::array({{{"id", 1}, {"content", "écrire a"}, {"status", "completed"}},
                                 {{"id", 2}, {"content", "tester"}, {"status", "cancelled"}}});
  // The first `ask` uses four steps: the batch, then "fini" three times, as two nudges each ask
  // for another answer. The second `ask` uses the last two. Json::array is spelled out so that a
  // batch with a single call stays a one-element array.
  BancPlan banc(Json::array({
      {{"appels", Json::array({appel_plan(ouvert),
                               {{"nom", "write"}, {"arguments", {{"path", "a.txt"}, {"content", "x"}}}}})}},
      {{"texte", "fini"}},
      {{"texte", "fini"}},
      {{"texte", "fini"}},
      {{"appels", Json::array({appel_plan(clos)})}},
      {{"texte", "terminé"}},
  }));
  EXPECT_EQ(banc.agent->ask("écris a"), "fini");
  ASSERT_EQ(banc.serveur.nb_requetes(), 4u);
  const std::string systeme = banc.envoye(1)[0]["content"];
  EXPECT_NE(
      systeme.find("\nÉTAT:\nDemande: écris a\nPlan:\n- [in_progress] 1: écrire a\n- [pending] 2: tester\n"
                   "Modifiés: a.txt\nFenêtre (approx): "),
      std::string::npos)
      << systeme;
  // The verification nudge comes first; the plan nudge once, then the answer stands.
  EXPECT_EQ(banc.envoye(2).back()["content"], RELANCE);
  EXPECT_EQ(banc.envoye(3).back()["content"], RELANCE_PLAN);
  EXPECT_EQ(banc.statuts, (std::vector<std::string>{"vérification demandée", "plan inachevé — relance"}));

  // The plan outlives the request; once closed, no nudge.
  EXPECT_EQ(banc.agent->ask("continue"), "terminé");
  EXPECT_EQ(banc.serveur.nb_requetes(), 6u);
  const std::string avant = banc.envoye(4)[0]["content"];
  EXPECT_NE(avant.find("Demande: continue\nPlan:\n- [in_progress] 1: "), std::string::npos) << avant;
  const std::string apres = banc.envoye(5)[0]["content"];
  EXPECT_NE(apres.find("Plan:\n- [completed] 1: écrire a\n- [cancelled] 2: "), std::string::npos) << apres;
  EXPECT_EQ(banc.statuts.size(), 2u);
}

TEST(AgentPlan, RelanceSeulementPourLAgentPrincipal) {
  for (const bool sous_agent : {false, true}) {
    BancPlan banc(Json::array({{{"texte", "fini"}}, {{"texte", "vraiment fini"}}}), sous_agent);
    // The plan is filled by running the tool directly, without a model call, so request 0 already
    // belongs to `ask`.
    banc.agent->outils().run("todo_write",
                             Json{{"todos", Json::array({{{"id", "a"}, {"content", "reste à faire"}}})}});
    const std::string reponse = banc.agent->ask("conclus");
    // The main agent is nudged about the open item and returns its second answer. The sub-agent
    // returns the first one at once, leaving its second step unused.
    EXPECT_EQ(reponse, sous_agent ? "fini" : "vraiment fini");
    EXPECT_EQ(banc.serveur.nb_requetes(), sous_agent ? 1u : 2u);
    // A sub-agent still sees its own plan in its state block.
    EXPECT_NE(banc.envoye(0)[0]["content"].get<std::string>().find("\nPlan:\n- [pending] a: reste à faire"),
              std::string::npos);
  }
}

TEST(AgentPlan, EffacePlanReinitialisation) {
  struct Cas {
    const char* nom;
    std::function<void(Agent&, const std::filesystem::path&)> operation;
    bool garde;
  };
  // `garde` tells whether the plan survives. Resetting, changing workspace, even to the same
  // directory, and reloading with `true` empty it; a plain reload keeps it.
  const Cas cas[] = {
      {"reset", [](Agent& a, const std::filesystem::path&) { a.reset(); }, false},
      {"set_workspace", [](Agent& a, const std::filesystem::path& p) { a.set_workspace(p.string()); }, false},
      {"recharger_fichiers(oublier)",
       [](Agent& a, const std::filesystem::path&) { a.recharger_fichiers(true); }, false},
      {"recharger_fichiers", [](Agent& a, const std::filesystem::path&) { a.recharger_fichiers(); }, true},
  };
  for (const auto& c : cas) {
    BancPlan banc(Json::array());
    auto ecrire = [&](const char* id) {
      // outils() is asked for again on each call, so the second write goes through the tools
      // rebuilt by the operation and not through a set obtained earlier.
      banc.agent->outils().run("todo_write", Json{{"todos", Json::array({{{"id", id}, {"content", "x"}}})}});
    };
    ecrire("a");
    ASSERT_FALSE(banc.agent->plan().vide());
    c.operation(*banc.agent, banc.temp.chemin());
    EXPECT_EQ(banc.agent->plan().vide(), !c.garde) << c.nom;
    // The rebuilt tools write into this agent's plan, not into a stale one.
    ecrire("b");
    std::vector<std::string> ids;
    for (const auto& item : banc.agent->plan().items()) ids.push_back(item.id);
    const auto attendus = c.garde ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{"b"};
    EXPECT_EQ(ids, attendus) << c.nom;
  }
}

}  // namespace
}  // namespace velquin::agent
