/*
 * Runs sub-agents for the `task` tool, either one inline or a batch on a small thread pool. Both
 * routes end in detail::une_tache, which normalises the description, refuses what may not run,
 * builds a child agent from the parent's settings, asks it the prompt and renders the outcome as
 * JSON. A batch prepares its arguments with the same tool definition as a single call, then lets
 * worker threads draw tasks from a shared counter. Failures come back as JSON results with an
 * `error` key, so one failed task of a batch does not disturb the others.
 */
#include "velquin/agent/sous_agents.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "velquin/agent/agent.hpp"
#include "velquin/reglages/noms_outils.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::agent {

namespace {

constexpr std::size_t DESCRIPTION_MAX = 80;
constexpr std::size_t RESUME_TACHE_MAX = 2500;
// Lower than RESUME_TACHE_MAX: a reply of 2450 characters is returned whole, one of 2501 is cut to
// 2400 plus the ellipsis.
constexpr std::size_t RESUME_GARDE = 2400;
constexpr std::size_t MODIFIES_RENDUS = 40;

constexpr std::string_view DOC_TASK =
    "Lance un sous-agent autonome (sans l'historique parent).\n"
    "\n"
    "Types :\n"
    "    explore — lecture seule (cartographier, chercher).\n"
    "    implement — écrire / éditer des fichiers.\n"
    "    verify — lire et lancer run (tests, compile).\n"
    "\n"
    "Args:\n"
    "    type: explore | implement | verify.\n"
    "    prompt: Brief complet et autonome pour le sous-agent.\n"
    "    description: Titre court (traces CLI).";

struct Tache {
  std::string type;
  std::string prompt;
  std::string description;
};

// The type is settled first because it doubles as the description when none is given. Trimming and
// lower-casing let " Verify " match the entry of TYPES_TASK.
Tache normaliser(const Json& description_tache) {
  const std::string type = support::texte_champ(description_tache, "type");
  Tache tache;
  tache.type = support::minuscules(support::rogner(type.empty() ? "explore" : type));
  tache.prompt = support::rogner(support::texte_champ(description_tache, "prompt"));
  const std::string description = support::texte_champ(description_tache, "description");
  tache.description =
      support::premiers(support::rogner(description.empty() ? tache.type : description), DESCRIPTION_MAX);
  return tache;
}

bool type_connu(std::string_view type) {
  return std::find(TYPES_TASK.begin(), TYPES_TASK.end(), type) != TYPES_TASK.end();
}

// The first reason that applies wins, and nothing has been built or sent yet. Since every task of
// a batch passes here when a thread picks it up, tasks still waiting after a cancellation end at
// once with an error instead of starting an agent.
std::optional<Json> refus(const Agent& parent, const Tache& tache) {
  if (!type_connu(tache.type)) {
    Json types = Json::array();
    for (const auto type : TYPES_TASK) types.push_back(std::string(type));
    return Json{{"error", "type inconnu: " + tache.type}, {"types", std::move(types)}};
  }
  if (tache.prompt.empty()) return Json{{"error", "prompt requis"}};
  if (parent.est_sous_agent()) return Json{{"error", "un sous-agent ne peut pas appeler task"}};
  if (parent.annulation_demandee()) return Json{{"error", "requête interrompue"}};
  return std::nullopt;
}

// Beyond `task`, which no sub-agent has: an explorer only reads, a verifier reads and runs.
std::vector<std::string> outils_retires(std::string_view type) {
  // Stays empty for "implement", which keeps the writing tools and run.
  std::vector<std::string_view> noms;
  if (type == "explore")
    noms = {reglages::OUTIL_WRITE, reglages::OUTIL_EDIT, reglages::OUTIL_MKDIR, reglages::OUTIL_RUN};
  if (type == "verify") noms = {reglages::OUTIL_WRITE, reglages::OUTIL_EDIT, reglages::OUTIL_MKDIR};
  return {noms.begin(), noms.end()};
}

// Tells the parent's display which kind of sub-agent made a call: "run" from a verifier arrives as
// "verify:run". The callback is copied into the lambda, and an absent one stays absent, since
// calling a wrapper around an empty function would throw.
OnTool prefixer(const OnTool& on_tool, const std::string& type) {
  if (!on_tool) return nullptr;
  return [on_tool, type](const std::string& phase, const std::string& nom, const Json& donnees) {
    on_tool(phase, type + ":" + nom, donnees);
  };
}

std::unique_ptr<Agent> construire(const Agent& parent, const Tache& tache) {
  OptionsAgent options;
  options.model = parent.modele();
  options.client = parent.client();  // given, so the sub-agent's cancel() never closes it
  // The child never gets more rounds than its parent: a parent limited to 5 gives 5, one limited
  // to 30 gives 12.
  options.max_rounds = std::min(MAX_ROUNDS_ENFANT, parent.tours_max());
  options.context_char_budget = parent.budget_contexte();
  options.options_sandbox = parent.options_sandbox();
  options.sous_agent = true;
  options.outils_retires = outils_retires(tache.type);
  // No thinking indicator of its own: sub-agents think on other threads, several at once.
  const Rappels& rappels = parent.rappels();
  options.rappels = {.on_thinking = nullptr,
                     .on_tool = prefixer(rappels.on_tool, tache.type),
                     .on_status = rappels.on_status,
                     .on_before_tool = rappels.on_before_tool};
  options.annulation = parent.annulation();
  // Read-only is inherited, so an "implement" task under a read-only parent cannot write either.
  // An explorer is read-only whatever the parent allows, on top of losing its writing tools.
  options.read_only = parent.lecture_seule() || tache.type == "explore";
  auto enfant = Agent::files(parent.workspace().string(), std::move(options));
  // Its calls go into the parent's open turn through the shared provider; it opens none itself.
  enfant->set_client(parent.cloud());
  return enfant;
}

std::string resume(const std::string& reponse) {
  std::string texte_rogne = support::rogner(reponse);
  if (support::nb_caracteres(texte_rogne) <= RESUME_TACHE_MAX) return texte_rogne;
  return support::premiers(texte_rogne, RESUME_GARDE) + "…";
}

// Keeps the end of the list: with 45 entries `debut` is 5 and the last 40 are returned. The
// comparison comes before the subtraction because the sizes are unsigned and a short list would
// wrap around.
Json derniers_modifies_json(const std::vector<std::string>& modifies) {
  const std::size_t debut = modifies.size() > MODIFIES_RENDUS ? modifies.size() - MODIFIES_RENDUS : 0;
  return Json(
      std::vector<std::string>(modifies.begin() + static_cast<std::ptrdiff_t>(debut), modifies.end()));
}

// Carries the type and description along with the error, so that a failure within a batch can be
// matched to its task.
std::string echec(std::string message, const Tache& tache) {
  return support::ecrire_json(
      Json{{"error", std::move(message)}, {"type", tache.type}, {"description", tache.description}});
}

// On a pool thread nothing may escape: the failure becomes the call's result.
std::string tache_protegee(Agent& parent, const Json& description_tache) noexcept {
  // Failures of the request itself are already turned into results by une_tache; what lands here
  // comes from building the child or from a callback. An exception leaving a std::jthread's
  // function would terminate the process.
  try {
    return detail::une_tache(parent, description_tache);
  } catch (const std::exception& erreur) {
    return support::ecrire_json(Json{{"error", erreur.what()}, {"tool", std::string(reglages::OUTIL_TASK)}});
  } catch (...) {
    return support::ecrire_json(
        Json{{"error", "erreur inconnue du sous-agent"}, {"tool", std::string(reglages::OUTIL_TASK)}});
  }
}

modele::Outil outil_task(Agent& parent) {
  modele::Outil task;
  task.nom = reglages::OUTIL_TASK;
  task.documentation = DOC_TASK;
  // executer_appels_task feeds this same list to preparer_arguments, so a default changed here
  // applies to single calls and batches alike.
  task.parametres = {{"type", modele::TypeParametre::texte, Json("explore")},
                     {"prompt", modele::TypeParametre::texte, Json("")},
                     {"description", modele::TypeParametre::texte, Json("")}};
  task.fonction = [&parent](const Json& arguments) { return detail::une_tache(parent, arguments); };
  return task;
}

}  // namespace

std::vector<modele::Outil> outils_task(Agent& parent) { return {outil_task(parent)}; }

std::string detail::une_tache(Agent& parent, const Json& description_tache) {
  // Anything but an object is treated as an empty one and goes through the same defaults and
  // refusals.
  const Tache tache = normaliser(description_tache.is_object() ? description_tache : Json::object());
  if (auto refuse = refus(parent, tache)) return support::ecrire_json(*refuse);
  const auto enfant = construire(parent, tache);
  if (const auto& on_status = parent.rappels().on_status) {
    on_status("sous-agent " + tache.type + ": " + (tache.description.empty() ? "…" : tache.description));
  }
  std::string reponse;
  // Interruption has its own handler so that it gets a fixed message rather than the exception's
  // text.
  try {
    reponse = enfant->ask(tache.prompt);
  } catch (const AgentInterrupted&) {
    return echec("sous-agent interrompu", tache);
  } catch (const std::exception& erreur) {
    return echec(erreur.what(), tache);
  }
  return support::ecrire_json(Json{{"type", tache.type},
                                   {"description", tache.description},
                                   {"summary", resume(reponse)},
                                   {"modified", derniers_modifies_json(enfant->etat().modifies)}});
}

std::vector<std::string> executer_appels_task(Agent& parent, const std::vector<Appel>& appels) {
  // The same text coercion and defaults as a single call through the registry.
  const modele::Outil forme = outil_task(parent);
  std::vector<Json> descriptions_taches;
  for (const auto& appel : appels) {
    if (appel.nom != reglages::OUTIL_TASK) continue;
    descriptions_taches.push_back(
        modele::preparer_arguments(forme, appel.arguments.is_object() ? appel.arguments : Json::object()));
  }
  // Sized before any thread starts: each worker writes only to the slot of the index it drew, so
  // the vector needs no lock and the results keep the order of the calls.
  std::vector<std::string> resultats(descriptions_taches.size());
  std::atomic<std::size_t> suivante{0};
  const auto ouvrier = [&] {
    // The atomic increment gives each index to one thread only. With 6 tasks and 4 threads,
    // indices 0 to 3 start together and the first thread to finish takes 4, so a slow task does
    // not hold back the queue.
    for (std::size_t i = suivante++; i < descriptions_taches.size(); i = suivante++)
      resultats[i] = tache_protegee(parent, descriptions_taches[i]);
  };
  // Declared after everything the workers capture by reference, so that if starting a thread
  // throws, the pool is destroyed, and joined, before those variables go away.
  std::vector<std::jthread> pool;
  // No more threads than tasks: 2 tasks start 2 threads, and an empty list starts none and returns
  // an empty result.
  for (std::size_t n = std::min(MAX_TASKS_PARALLELES, descriptions_taches.size()); pool.size() < n;)
    pool.emplace_back(ouvrier);
  pool.clear();  // joins: every sub-agent has ended
  return resultats;
}

}  // namespace velquin::agent
