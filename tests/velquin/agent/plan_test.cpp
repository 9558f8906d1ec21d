#include "velquin/agent/plan.hpp"

#include <gtest/gtest.h>

#include "velquin/support/texte_unicode.hpp"

namespace velquin::agent {
namespace {

// Builds one entry as a model would send it. The id is a Json so that numbers, blanks and strings
// can be tried. A null statut leaves the key out altogether; an explicit null status has to be
// written by hand, as PlanParser does.
Json todo(Json id, const char* contenu, Json statut = nullptr) {
  Json entree = {{"id", std::move(id)}, {"content", contenu}};
  if (!statut.is_null()) entree["status"] = std::move(statut);
  return entree;
}

std::vector<std::string> ids(const Plan& plan) {
  std::vector<std::string> resultat;
  for (const auto& item : plan.items()) resultat.push_back(item.id);
  return resultat;
}

TEST(PlanEcrire, FusionParIdOuRemplacement) {
  Plan plan;
  plan.ecrire(Json::array({todo(1, "un"), todo(2, "deux"), todo(3, "trois")}), false);
  // Without a second argument the write merges: item 2 takes its new content and status but keeps
  // its place between 1 and 3. Numeric ids come back as strings, and a missing status as pending.
  const std::string rendu = plan.ecrire(Json::array({todo(2, "deux bis", "completed")}));
  EXPECT_EQ(rendu, R"({"todos": [{"id": "1", "content": "un", "status": "pending"}, )"
                   R"({"id": "2", "content": "deux bis", "status": "completed"}, )"
                   R"({"id": "3", "content": "trois", "status": "pending"}]})");
  EXPECT_EQ(plan.lire(), rendu);

  // Two new items with the same id end as one, holding the later.
  plan.ecrire(Json::array({todo("x", "premier"), todo("x", "second", "in_progress")}));
  EXPECT_EQ(plan.items().back(), (Todo{"x", "second", "in_progress"}));
  EXPECT_EQ(ids(plan), (std::vector<std::string>{"1", "2", "3", "x"}));

  // An empty list merged in changes nothing, so the four items stay; the same list as a
  // replacement empties the plan.
  plan.ecrire(Json::array(), true);
  EXPECT_EQ(plan.items().size(), 4u);
  EXPECT_EQ(plan.ecrire(Json::array(), false), R"({"todos": []})");
  EXPECT_TRUE(plan.vide());
}

TEST(PlanEcrire, EntreeRefuseeLaissePlanIntact) {
  struct Cas {
    Json todos;
    const char* erreur;
  };
  // Strings are parsed as JSON first, so "42" is valid JSON of the wrong kind while "" is invalid
  // JSON. In the case with ids 1, 2 and 3 the fault is in the last entry, which shows that the two
  // good ones before it are not applied. Blank strings count as missing, and so does the id 0,
  // although other numbers are accepted.
  const Cas cas[] = {
      {nullptr, "todos requis"},
      {"[{\"id\": 1,", "todos: JSON invalide"},
      {"", "todos: JSON invalide"},
      {42, "todos: liste attendue"},
      {"42", "todos: liste attendue"},
      {{{"autre", Json::array()}}, "todos: liste attendue"},
      {{{"todos", "pas une liste"}}, "todos: liste attendue"},
      {Json::array({1, 2}), "todos: chaque entrée doit être un objet"},
      {Json::array({Json::array({todo(1, "imbriqué")})}), "todos: chaque entrée doit être un objet"},
      {Json::array({todo(1, "a"), todo(2, "b"), {{"id", 3}}}), "todos: content requis"},
      {Json::array({todo(1, "   ")}), "todos: content requis"},
      {Json::array({todo(0, "zéro")}), "todos: id requis"},
      {Json::array({todo(" ", "blanc")}), "todos: id requis"},
      {Json::array({{{"content", "sans id"}}}), "todos: id requis"},
      {Json::array({todo(1, "a", "done")}), "todos: status invalide (done)"},
  };
  for (const auto& c : cas) {
    Plan plan;
    // The plan holds an item beforehand, so that both a partial write and an emptied plan would
    // show in the comparison with `avant`.
    plan.ecrire(Json::array({todo("a", "avant")}));
    const std::string avant = plan.lire();
    EXPECT_EQ(plan.ecrire(c.todos), support::ecrire_json(Json{{"error", c.erreur}})) << c.todos.dump();
    EXPECT_EQ(plan.lire(), avant) << c.todos.dump();
  }
}

TEST(PlanParser, FormesAcceptees) {
  // Ids and contents are trimmed and the number 7 becomes "7". Statuses are trimmed and
  // lowercased, and an empty or null one counts as pending.
  const Json liste = Json::array({todo(7, " sept ", "In_Progress"),
                                  todo(" b ", "bé", " COMPLETED "),
                                  todo("c", "c", ""),
                                  {{"id", "d"}, {"content", "d"}, {"status", nullptr}}});
  const std::vector<Todo> attendus = {
      {"7", "sept", "in_progress"}, {"b", "bé", "completed"}, {"c", "c", "pending"}, {"d", "d", "pending"}};
  const Json formes[] = {
      liste,
      Json{{"todos", liste}},
      support::ecrire_json(liste),
      support::ecrire_json(Json{{"todos", liste}}),
  };
  for (const auto& forme : formes) {
    const auto lu = detail::parser_todos(forme);
    // The parser returns either the items or an error message. The message is read just when the
    // assertion fails, and the variant holds the string precisely then.
    ASSERT_TRUE(std::holds_alternative<std::vector<Todo>>(lu)) << std::get<std::string>(lu);
    EXPECT_EQ(std::get<std::vector<Todo>>(lu), attendus) << forme.dump();
  }
}

TEST(PlanParser, ContenuCoupeA400Caracteres) {
  std::string long_contenu;
  // Each é takes two bytes in UTF-8, so the text has 450 characters in 900 bytes. A cut at 400
  // bytes would leave 200 characters; the limit counts characters.
  for (int i = 0; i < 450; ++i) long_contenu += "é";
  const auto lu = detail::parser_todos(Json::array({todo(1, long_contenu.c_str())}));
  ASSERT_TRUE(std::holds_alternative<std::vector<Todo>>(lu));
  const std::string& contenu = std::get<std::vector<Todo>>(lu).front().content;
  EXPECT_EQ(support::nb_caracteres(contenu), 400u);
  EXPECT_EQ(contenu, support::premiers(long_contenu, 400));
}

TEST(PlanRendu, LignesEtCoupe) {
  Plan plan;
  EXPECT_EQ(plan.render(), "");
  plan.ecrire(Json::array({todo(1, "lire", "completed"), todo("b", "écrire")}));
  EXPECT_EQ(plan.render(), "Plan:\n- [completed] 1: lire\n- [pending] b: écrire");
  // "Plan:" and its newline make 6 characters, and "- [com" the 6 others. The cut may fall inside
  // a word and adds no ellipsis.
  EXPECT_EQ(plan.render(12), "Plan:\n- [com");

  // Many long items: the state-block line is cut, todo_read keeps everything.
  Plan grand;
  Json liste = Json::array();
  // Each item is filled with its own letter, the tenth with j. A line takes about 415 characters,
  // so the default limit of 1200 falls inside the third item.
  for (int i = 0; i < 10; ++i)
    liste.push_back(todo(i + 1, std::string(400, static_cast<char>('a' + i)).c_str()));
  grand.ecrire(liste);
  const std::string rendu = grand.render();
  EXPECT_EQ(support::nb_caracteres(rendu), 1200u);
  EXPECT_TRUE(rendu.starts_with("Plan:\n- [pending] 1: aaaa")) << rendu.substr(0, 40);
  const auto relu = support::lire_json(grand.lire());
  ASSERT_TRUE(relu);
  ASSERT_EQ((*relu)["todos"].size(), 10u);
  EXPECT_EQ((*relu)["todos"][9]["content"], std::string(400, 'j'));
}

TEST(OutilsPlan, SchemasEnvoyesAuModele) {
  Plan plan;
  modele::Tools outils(outils_plan(plan));
  EXPECT_EQ(outils.names(), (std::vector<std::string>{"todo_write", "todo_read"}));
  EXPECT_EQ(
      support::ecrire_json(schema_outil(outils.for_llm()[0])),
      R"({"type": "function", "function": {"name": "todo_write", "description": )"
      R"("Crée ou met à jour le plan de tâches de la requête.\n\n)"
      R"(Utilise un plan (≥2 todos) avant d'écrire plusieurs fichiers.\n)"
      R"(Status : pending, in_progress, completed, cancelled.", )"
      R"("parameters": {"type": "object", "properties": {)"
      R"("todos": {"description": "Liste d'objets {id, content, status}, ou JSON équivalent."}, )"
      R"("merge": {"type": "boolean", "description": "True = fusionner par id ; False = remplacer tout le plan."}}, )"
      R"("required": ["todos"]}}})");
  EXPECT_EQ(support::ecrire_json(schema_outil(outils.for_llm()[1])),
            R"({"type": "function", "function": {"name": "todo_read", "description": )"
            R"("Lit le plan de tâches courant (id, content, status).", )"
            R"("parameters": {"type": "object", "properties": {}, "required": []}}})");
}

TEST(OutilsPlan, MergeSelonSaValeurDeVerite) {
  struct Cas {
    Json arguments;
    std::vector<std::string> ids;
  };
  const Json todos = Json::array({todo(2, "deux")});
  const std::vector<std::string> fusion = {"1", "2"}, remplacement = {"2"};
  // A missing merge means fusion. A given one counts by truthiness: the string "false" is not
  // empty and therefore merges, while 0, null, "" and an empty list replace. From a plan holding
  // 1, writing 2 gives 1 and 2 or 2 alone.
  const Cas cas[] = {
      {{{"todos", todos}}, fusion},
      {{{"todos", todos}, {"merge", true}}, fusion},
      {{{"todos", todos}, {"merge", "false"}}, fusion},
      {{{"todos", todos}, {"merge", 1}}, fusion},
      {{{"todos", todos}, {"merge", false}}, remplacement},
      {{{"todos", todos}, {"merge", 0}}, remplacement},
      {{{"todos", todos}, {"merge", nullptr}}, remplacement},
      {{{"todos", todos}, {"merge", ""}}, remplacement},
      {{{"todos", todos}, {"merge", Json::array()}}, remplacement},
  };
  for (const auto& c : cas) {
    Plan plan;
    plan.ecrire(Json::array({todo(1, "un")}));
    modele::Tools outils(outils_plan(plan));
    const std::string resultat = outils.run("todo_write", c.arguments);
    EXPECT_EQ(ids(plan), c.ids) << c.arguments.dump();
    // The tools work on the Plan given to outils_plan and not on a copy, so the direct reading and
    // both tools must agree.
    EXPECT_EQ(resultat, plan.lire());
    EXPECT_EQ(outils.run("todo_read", nullptr), plan.lire());
  }
}

TEST(OutilsPlan, TodosMalFormesParLeModele) {
  Plan plan;
  modele::Tools outils(outils_plan(plan));
  struct Cas {
    Json arguments;
    const char* resultat;
  };
  const Cas cas[] = {
      {{{"todos", nullptr}},
       R"({"error": "argument requis: todos. Paramètres : todos, merge", "tool": "todo_write"})"},
      {Json::object(),
       R"({"error": "argument requis: todos. Paramètres : todos, merge", "tool": "todo_write"})"},
      {{{"todos", 3}}, R"({"error": "todos: liste attendue"})"},
      {{{"todos", "{\"todos\": [{\"id\": 1}]}"}}, R"({"error": "todos: content requis"})"},
      {{{"todos", {{"todos", {{{"id", 7}, {"content", "x"}}}}}}},
       R"({"todos": [{"id": "7", "content": "x", "status": "pending"}]})"},
  };
  for (const auto& c : cas)
    EXPECT_EQ(outils.run("todo_write", c.arguments), c.resultat) << c.arguments.dump();
}

}  // namespace
}  // namespace velquin::agent
