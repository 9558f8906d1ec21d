// Times the history compaction run before every model call, for bench/lancer-benchmarks-compaction.
// The histories are built here: four requests of a coding session whose tool results cover every
// kind (read, grep, search, ls, find, tree, run, write, edit, the plan and sub-agents), at the
// default budgets (500 000 characters, 320 messages).
//   BM_rien_a_faire      320 messages just under 500 000 characters: the check finds nothing to do
//   BM_resume_et_coupe   360 messages, about 560 000 characters: the earlier requests' results are
//                        summarised, then the oldest messages dropped down to 320
//   BM_coupe_par_taille  the same with long pasted requests, so that summaries are not enough and
//                        messages are dropped by size, one measure after each deletion
//   BM_taille_ecrite     reference: the history size measured by writing the whole history out

#include "velquin/agent/compaction.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "velquin/agent/agent.hpp"
#include "velquin/support/json.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace {

using velquin::agent::alleger_historique;
using velquin::support::ecrire_json;
using velquin::support::Json;

constexpr long BUDGET = 500000;
constexpr long MAX_MESSAGES = 320;

std::string lignes(std::size_t n, const std::string& motif) {
  std::string texte;
  for (std::size_t i = 0; i < n; ++i) texte += motif + " " + std::to_string(i) + "\n";
  return texte;
}

Json resultat(const std::string& nom, std::size_t i) {
  const std::string chemin = "src/module_" + std::to_string(i) + ".cpp";
  if (nom == "read") {
    return Json{{"path", chemin},
                {"start_line", 1},
                {"end_line", 60},
                {"content", lignes(60, "  int valeur = calcul();")}};
  }
  if (nom == "grep" || nom == "search") {
    Json matches = Json::array();
    for (int k = 0; k < 25; ++k)
      matches.push_back({{"path", chemin}, {"line", k}, {"text", "appel(valeur);"}});
    return Json{{"matches", matches}, {"count", 25}};
  }
  if (nom == "ls" || nom == "find") {
    Json entrees = Json::array();
    for (int k = 0; k < 60; ++k) entrees.push_back("src/dossier/fichier_" + std::to_string(k) + ".hpp");
    return Json{{"path", "src"}, {nom == "ls" ? "entries" : "paths", entrees}};
  }
  if (nom == "tree") return Json{{"root", "."}, {"tree", lignes(80, "├── fichier.cpp")}};
  if (nom == "write") return Json{{"path", chemin}, {"written", chemin}, {"created", true}};
  if (nom == "edit") return Json{{"path", chemin}, {"edited", chemin}, {"replacements", 1}};
  if (nom == "todo_write") return Json{{"todos", lignes(10, "étape à faire")}};
  return Json{{"summary", lignes(30, "le sous-agent a lu le module")}, {"modified", Json::array()}};
}

std::string contenu_run(std::size_t i) {
  return "exit_code: 1\n" + lignes(40, "compiling module") +
         "Traceback (most recent call last):\n  File \"t" + std::to_string(i) +
         ".py\"\nAssertionError: test failed\n" + lignes(20, "teardown");
}

Json arguments(const std::string& nom, std::size_t i) {
  if (nom == "write")
    return Json{{"path", "src/module.cpp"},
                {"content", lignes(60, "int fonction_" + std::to_string(i) + "();")}};
  if (nom == "edit")
    return Json{{"path", "src/module.cpp"}, {"old", lignes(8, "ancien code")}, {"new", lignes(8, "nouveau")}};
  if (nom == "run") return Json{{"command", "pytest -q"}};
  return Json{{"path", "src"}, {"pattern", "valeur"}};
}

// Pairs of an assistant call and its tool result, in four requests, until `n` messages; each
// request opens with a user message of `longueur_demande` characters.
std::vector<Json> historique(std::size_t n, std::size_t longueur_demande) {
  static const std::vector<std::string> noms = {"read", "grep", "ls",     "run",        "write", "find",
                                                "edit", "tree", "search", "todo_write", "task"};
  std::vector<Json> h{Json{{"role", "system"}, {"content", lignes(40, "Tu es un agent utile.")}}};
  for (std::size_t i = 0; h.size() < n; ++i) {
    if (i % (n / 8) == 0) h.push_back({{"role", "user"}, {"content", std::string(longueur_demande, 'd')}});
    const std::string& nom = noms[i % noms.size()];
    h.push_back({{"role", "assistant"},
                 {"content", "je continue"},
                 {"tool_calls", {{{"function", {{"name", nom}, {"arguments", arguments(nom, i)}}}}}}});
    const std::string contenu = nom == "run" ? contenu_run(i) : ecrire_json(resultat(nom, i));
    h.push_back({{"role", "tool"}, {"tool_name", nom}, {"content", contenu}});
  }
  h.resize(n);
  return h;
}

// The user message of the last request.
std::size_t debut_derniere_demande(const std::vector<Json>& h) {
  for (std::size_t i = h.size(); i-- > 0;) {
    if (h[i]["role"] == "user") return i;
  }
  return 0;
}

// Pads the request messages until the history measures `cible` characters (±1 message's worth).
std::vector<Json> a_la_taille(std::vector<Json> h, std::size_t cible) {
  const std::size_t taille = velquin::agent::taille_historique(h);
  if (taille < cible) h[1]["content"] = h[1]["content"].get<std::string>() + std::string(cible - taille, 'p');
  return h;
}

void compter(benchmark::State& etat, const std::vector<Json>& modele) {
  etat.counters["messages"] = static_cast<double>(modele.size());
  etat.counters["caracteres"] = static_cast<double>(velquin::agent::taille_historique(modele));
}

void BM_rien_a_faire(benchmark::State& etat) {
  std::vector<Json> h = a_la_taille(historique(MAX_MESSAGES, 200), BUDGET - 100);
  const std::size_t debut = debut_derniere_demande(h);
  compter(etat, h);
  for (auto _ : etat) benchmark::DoNotOptimize(alleger_historique(h, BUDGET, {}, debut, MAX_MESSAGES));
  if (h.size() != MAX_MESSAGES) etat.SkipWithError("l'historique a changé");
}

// Each iteration compacts a fresh copy; the copy is not timed.
void compacter(benchmark::State& etat, const std::vector<Json>& modele) {
  const std::size_t debut = debut_derniere_demande(modele);
  compter(etat, modele);
  std::size_t apres = 0;
  for (auto _ : etat) {
    etat.PauseTiming();
    std::vector<Json> h = modele;
    etat.ResumeTiming();
    benchmark::DoNotOptimize(alleger_historique(h, BUDGET, {}, debut, MAX_MESSAGES));
    apres = h.size();
  }
  etat.counters["messages_apres"] = static_cast<double>(apres);
}

void BM_resume_et_coupe(benchmark::State& etat) {
  compacter(etat, a_la_taille(historique(360, 200), 560000));
}

void BM_coupe_par_taille(benchmark::State& etat) { compacter(etat, historique(MAX_MESSAGES, 130000)); }

void BM_taille_ecrite(benchmark::State& etat) {
  const std::vector<Json> h = a_la_taille(historique(MAX_MESSAGES, 200), BUDGET - 100);
  compter(etat, h);
  for (auto _ : etat) benchmark::DoNotOptimize(velquin::support::nb_caracteres(ecrire_json(Json(h))));
}

}  // namespace

BENCHMARK(BM_rien_a_faire)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_resume_et_coupe)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_coupe_par_taille)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_taille_ecrite)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
