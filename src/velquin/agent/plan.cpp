#include "velquin/agent/plan.hpp"

#include <algorithm>
#include <optional>

#include "velquin/reglages/noms_outils.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::agent {

namespace {

constexpr std::size_t CONTENU_MAX = 400;

constexpr std::string_view DOC_TODO_WRITE =
    "Crée ou met à jour le plan de tâches de la requête.\n"
    "\n"
    "Utilise un plan (≥2 todos) avant d'écrire plusieurs fichiers.\n"
    "Status : pending, in_progress, completed, cancelled.\n"
    "\n"
    "Args:\n"
    "    todos: Liste d'objets {id, content, status}, ou JSON équivalent.\n"
    "    merge: True = fusionner par id ; False = remplacer tout le plan.";
constexpr std::string_view DOC_TODO_READ = "Lit le plan de tâches courant (id, content, status).";

// The text of a key, trimmed; models send flags and ids in many shapes.
std::string champ(const Json& entree, const char* cle) {
  return support::rogner(support::texte_si_vrai(entree, cle));
}

bool statut_connu(std::string_view statut) {
  return std::find(STATUTS.begin(), STATUTS.end(), statut) != STATUTS.end();
}

// Checks the id, then the content, then the status, and stops at the first problem, so an entry
// yields a single message.
std::variant<Todo, std::string> lire_entree(const Json& entree) {
  if (!entree.is_object()) return std::string("todos: chaque entrée doit être un objet");
  Todo todo{champ(entree, "id"), champ(entree, "content"), champ(entree, "status")};
  if (todo.id.empty()) return std::string("todos: id requis");
  if (todo.content.empty()) return std::string("todos: content requis");
  // A missing status becomes pending, and case is ignored: "Completed" is stored as "completed".
  todo.status = todo.status.empty() ? "pending" : support::minuscules(todo.status);
  if (!statut_connu(todo.status)) return "todos: status invalide (" + todo.status + ")";
  // Overlong content is shortened rather than refused.
  todo.content = support::premiers(todo.content, CONTENU_MAX);
  return todo;
}

// Null, a text or an object standing for the list; the list itself, or the refusal.
std::variant<Json, std::string> deballer(const Json& todos) {
  if (todos.is_null()) return std::string("todos requis");
  Json valeur = todos;
  if (valeur.is_string()) {
    auto lu = support::lire_json(valeur.get_ref<const std::string&>());
    if (!lu) return std::string("todos: JSON invalide");
    valeur = std::move(*lu);
  }
  if (valeur.is_object() && valeur.contains("todos")) valeur = Json(valeur["todos"]);
  if (!valeur.is_array()) return std::string("todos: liste attendue");
  return valeur;
}

std::string ecrire_todos(const std::vector<Todo>& items) {
  Json liste = Json::array();
  for (const auto& todo : items)
    liste.push_back({{"id", todo.id}, {"content", todo.content}, {"status", todo.status}});
  return support::ecrire_json(Json{{"todos", std::move(liste)}});
}

// Searches the list as it grows, so an id repeated in the input keeps its last entry: merging b,
// c, c into a, b gives a, b, c, with the second c kept. Replacing the plan does not pass through
// here and keeps repeated ids as sent.
void fusionner(std::vector<Todo>& items, std::vector<Todo> nouveaux) {
  for (auto& todo : nouveaux) {
    auto it = std::find_if(items.begin(), items.end(), [&](const Todo& t) { return t.id == todo.id; });
    if (it != items.end())
      *it = std::move(todo);
    else
      items.push_back(std::move(todo));
  }
}

}  // namespace

std::variant<std::vector<Todo>, std::string> detail::parser_todos(const Json& todos) {
  auto liste = deballer(todos);
  if (auto* erreur = std::get_if<std::string>(&liste)) return *erreur;
  std::vector<Todo> items;
  // One bad entry refuses the whole list. An empty list is accepted: it changes nothing in a merge
  // and empties the plan in a replacement.
  for (const auto& entree : std::get<Json>(liste)) {
    auto todo = lire_entree(entree);
    if (auto* erreur = std::get_if<std::string>(&todo)) return *erreur;
    items.push_back(std::move(std::get<Todo>(todo)));
  }
  return items;
}

void Plan::clear() {
  std::lock_guard verrou(mutex_);
  items_.clear();
}

bool Plan::vide() const {
  std::lock_guard verrou(mutex_);
  return items_.empty();
}

std::vector<Todo> Plan::items() const {
  std::lock_guard verrou(mutex_);
  return items_;
}

std::string Plan::render(std::size_t max_car) const {
  // items() takes the lock itself, so it must not be called with mutex_ already held.
  const std::vector<Todo> copie = items();
  if (copie.empty()) return "";
  std::string texte = "Plan:";
  for (const auto& todo : copie) texte += "\n- [" + todo.status + "] " + todo.id + ": " + todo.content;
  return support::premiers(texte, max_car);
}

std::string Plan::lire() const { return ecrire_todos(items()); }

std::string Plan::ecrire(const Json& todos, bool merge) {
  auto lu = detail::parser_todos(todos);
  // Returning before the lock is what leaves the plan untouched on a refusal.
  if (auto* erreur = std::get_if<std::string>(&lu)) return support::ecrire_json(Json{{"error", *erreur}});
  std::lock_guard verrou(mutex_);
  auto& nouveaux = std::get<std::vector<Todo>>(lu);
  if (merge)
    fusionner(items_, std::move(nouveaux));
  else
    items_ = std::move(nouveaux);
  // Formats items_ directly: lire() would lock mutex_ a second time, and std::mutex is not
  // recursive.
  return ecrire_todos(items_);
}

std::vector<modele::Outil> outils_plan(Plan& plan) {
  modele::Outil ecrire;
  ecrire.nom = reglages::OUTIL_TODO_WRITE;
  ecrire.documentation = DOC_TODO_WRITE;
  ecrire.parametres = {{"todos", modele::TypeParametre::aucun, std::nullopt},
                       {"merge", modele::TypeParametre::booleen, Json(true)}};
  // merge goes by its truth value alone: the text "false" is a non-empty text, hence true.
  ecrire.fonction = [&plan](const Json& a) {
    // at() throws on an absent key, so both arguments, including the default of merge, must be
    // present by the time this runs.
    return plan.ecrire(a.at("todos"), support::vrai_json(a.at("merge")));
  };

  modele::Outil lire;
  lire.nom = reglages::OUTIL_TODO_READ;
  lire.documentation = DOC_TODO_READ;
  lire.fonction = [&plan](const Json&) { return plan.lire(); };
  return {std::move(ecrire), std::move(lire)};
}

}  // namespace velquin::agent
