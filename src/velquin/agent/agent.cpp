/*
 * Carries a user request through rounds of model calls and tool batches until a reply without
 * calls is accepted as the answer or a budget forces a last call. ask() records the request, opens
 * the cloud turn and hands over to boucle(), whose outcome decides whether that turn is committed
 * or aborted. The rounds share history_, whose first entry must stay the system message, and
 * etat_, the facts gathered for the current request. Cancellation is cooperative: cancel() raises
 * a flag and swaps the providers, and the request notices at its next check and unwinds with
 * AgentInterrupted. The provider pointers and the turn id are read and replaced under
 * mutex_clients_.
 */
#include "velquin/agent/agent.hpp"

#include <algorithm>
#include <utility>

#include "velquin/agent/compaction.hpp"
#include "velquin/agent/outils/adaptateurs.hpp"
#include "velquin/agent/outils/consigne.hpp"
#include "velquin/agent/outils/wrappers.hpp"
#include "velquin/agent/resultats.hpp"
#include "velquin/agent/sous_agents.hpp"
#include "velquin/cloud/catalogue.hpp"
#include "velquin/cloud/fournisseur_cloud.hpp"
#include "velquin/filesystem/espace.hpp"
#include "velquin/filesystem/index/fts.hpp"
#include "velquin/filesystem/operations/commande.hpp"
#include "velquin/filesystem/operations/confinement.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/filesystem/operations/scratch.hpp"
#include "velquin/modele/erreurs_modele.hpp"
#include "velquin/reglages/constantes.hpp"
#include "velquin/reglages/noms_outils.hpp"
#include "velquin/reglages/securite.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::agent {

namespace {

constexpr std::size_t ETAT_MAX = 2500;
constexpr std::size_t DEMANDE_MAX = 500;
constexpr std::size_t DERNIER_RUN_MAX = 400;
constexpr std::size_t MODIFIES_MONTRES = 30;
constexpr int RETRIES_SERVEUR = 2;

Json message(std::string_view role, std::string_view contenu) {
  return Json{{"role", std::string(role)}, {"content", std::string(contenu)}};
}

std::string derniers_modifies(const std::vector<std::string>& modifies) {
  // With 35 paths the list starts at index 5 and shows the last 30; the size test keeps the
  // unsigned subtraction from wrapping on shorter lists. A file modified again keeps its first
  // place, so it can drop out of the list.
  const std::size_t debut = modifies.size() > MODIFIES_MONTRES ? modifies.size() - MODIFIES_MONTRES : 0;
  return support::joindre({modifies.begin() + static_cast<std::ptrdiff_t>(debut), modifies.end()}, ", ");
}

// A status other than these two counts as settled, and an empty plan is never unfinished.
bool plan_inacheve(const Plan& plan) {
  const auto items = plan.items();
  return std::any_of(items.begin(), items.end(), [](const Todo& todo) {
    return todo.status == "pending" || todo.status == "in_progress";
  });
}

// The refusal goes back as an ordinary tool result, so the model reads it and the loop goes on
// instead of failing.
std::string refus_outil(const std::string& nom) {
  const std::string refus =
      nom == reglages::OUTIL_RUN ? std::string(reglages::ERREUR_REFUS_RUN) : "action refusée";
  return support::ecrire_json(Json{{"error", refus}, {"tool", nom}});
}

// Keeps the order of first insertion; an empty value is dropped.
void ajouter_une_fois(std::vector<std::string>& liste, const std::string& valeur) {
  if (!valeur.empty() && std::find(liste.begin(), liste.end(), valeur) == liste.end())
    liste.push_back(valeur);
}

}  // namespace

// Counters and once-only flags of one request's round loop.
struct Agent::Boucle {
  std::vector<std::string> connus;
  // The three counters run over the whole request: a successful call in between does not give the
  // retries back.
  long retries_json = 0;
  long retries_serveur = 0;
  long retries_contexte = 0;
  bool relance_vide = false;
  bool relance_install = false;
  bool relance_verification = false;
  bool relance_plan = false;
  // Results of the last batch executed, in the order of its calls; repeter() reads them by
  // position.
  std::vector<std::string> derniers_resultats;
};

// Size as one JSON array: two brackets, two characters per separator, then the messages. Three
// messages cost 2 + 2 * 2 = 6 on top of their own sizes; an empty history counts 2.
std::size_t taille_historique(const std::vector<Json>& historique) {
  std::size_t total = 2 + (historique.empty() ? 0 : 2 * (historique.size() - 1));
  for (const auto& message : historique) total += taille_json(message);
  return total;
}

Agent::Agent(OptionsAgent options)
    : model_(options.model.value_or(reglages::constantes().DEFAULT_MODEL)),
      workspace_(filesystem::detect(options.workspace)),
      tools_(std::move(options.tools).value_or(modele::Tools{})),
      max_rounds_(options.max_rounds.value_or(reglages::constantes().MAX_TOOL_ROUNDS)),
      context_char_budget_(options.context_char_budget.value_or(reglages::constantes().CONTEXT_CHAR_BUDGET)),
      ask_char_budget_(options.ask_char_budget.value_or(reglages::constantes().ASK_CHAR_BUDGET)),
      read_only_(options.read_only),
      options_sandbox_(std::move(options.options_sandbox)),
      outils_retires_(std::move(options.outils_retires)),
      rappels_(std::move(options.rappels)),
      host_(options.host.value_or(reglages::constantes().DEFAULT_HOST)),
      system_(options.system.value_or(std::string(SYSTEME_NU))),
      owns_client_(options.client == nullptr),
      cancel_(options.annulation ? std::move(options.annulation) : std::make_shared<support::Annulation>()),
      est_sous_agent_(options.sous_agent),
      mcp_(est_sous_agent_ ? nullptr : std::move(options.mcp)) {
  if (options.client) {
    // A provider given by the caller plays all three roles, and owns_client_ is then false, so
    // cancel() neither closes nor replaces it.
    local_client_ = cloud_client_ = client_ = options.client;
  } else {
    local_client_ = modele::client_local(host_);
    cloud_client_ = cloud::client_cloud();
    cloud_ = cloud::est_catalogue_cloud(model_);
    client_ = cloud_ ? cloud_client_ : local_client_;
  }
  // From here on history_ has an entry 0, which publier_etat() overwrites without checking.
  history_.push_back(message_systeme());
}

// Tools and system prompt passed in the options do not survive: recharger_fichiers() replaces both
// with those of the workspace. It runs once the agent is constructed, because outils_task receives
// the agent itself.
std::unique_ptr<Agent> Agent::files(const std::optional<std::string>& workspace, OptionsAgent options) {
  options.workspace = filesystem::detect(workspace).string();
  auto agent = std::make_unique<Agent>(std::move(options));
  agent->recharger_fichiers();
  return agent;
}

// Rebuilds tools and prompt from the current workspace_, so that member must be set first. With
// `oublier` the plan and the conversation go too; without it only the system message is replaced
// and the exchange continues.
void Agent::recharger_fichiers(bool oublier) {
  tools_ = agent::outils::filesystem_tools(workspace_, read_only_, options_sandbox_, cancel_);
  tools_.extend(outils_plan(plan_));
  // A sub-agent gets no task tools, so it cannot start sub-agents of its own through them.
  if (!est_sous_agent_) tools_.extend(outils_task(*this));
  if (mcp_) tools_.extend(agent::outils::outils_mcp(mcp_, cancel_));
  // Removal comes after all the additions, so that it also reaches the plan, task and MCP tools.
  for (const auto& nom : outils_retires_) tools_.remove(nom);
  system_ = agent::outils::build_system_prompt(workspace_, read_only_, options_sandbox_.sandbox);
  if (oublier) plan_.clear();
  if (oublier || history_.empty())
    history_ = {message_systeme()};
  else
    history_[0] = message_systeme();
}

void Agent::set_workspace(const std::string& chemin) {
  workspace_ = filesystem::operations::resolve(chemin);
  // The manager turns its failures into warnings and error statuses; /mcp shows them.
  if (mcp_) mcp_->set_workspace(workspace_.string());
  // The paths noted in etat_ are relative to the workspace; kept across the change, they would be
  // joined to the new folder when helper files are cleaned.
  etat_ = {};
  chars_envoyes_ = 0;
  recharger_fichiers(true);
}

// Hands back the previous callback so that the caller can put it back later. When one is set,
// ask() calls it instead of clearing the cancellation flag itself.
std::function<void()> Agent::changer_reinitialisation_annulation(std::function<void()> reinitialiser) {
  return std::exchange(reinitialiser_annulation_, std::move(reinitialiser));
}

void Agent::reset() {
  etat_ = {};
  plan_.clear();
  chars_envoyes_ = 0;
  history_ = {message_systeme()};
}

// Returns a copy of the shared pointer taken under the lock, so the provider stays alive for the
// caller even if cancel() replaces it meanwhile.
std::shared_ptr<modele::Fournisseur> Agent::client() const {
  std::lock_guard verrou(mutex_clients_);
  return client_;
}

std::shared_ptr<modele::Fournisseur> Agent::local_client() const {
  std::lock_guard verrou(mutex_clients_);
  return local_client_;
}

std::shared_ptr<modele::Fournisseur> Agent::cloud_client() const {
  std::lock_guard verrou(mutex_clients_);
  return cloud_client_;
}

void Agent::set_client(bool cloud) {
  // Provider and flag change under one lock, because cancel() chooses the new current provider
  // from cloud_.
  std::lock_guard verrou(mutex_clients_);
  client_ = cloud ? cloud_client_ : local_client_;
  cloud_ = cloud;
}

std::optional<std::string> Agent::tour_id() const {
  std::lock_guard verrou(mutex_clients_);
  return tour_id_;
}

void Agent::cancel() {
  // First, so that a command under way is killed before the slower provider swap below.
  cancel_->demander();
  // clore_tour() commits only if it finds this flag set, so clearing it here stops a commit that
  // has not begun.
  tour_ouvert_ = false;
  if (auto [fournisseur, tours] = comptable(); tours != nullptr) {
    if (auto tour = tour_id()) {
      try {
        tours->annuler_tour(tour);
      } catch (...) {
        // Cancelling tells the service; the request has already stopped here.
      }
    }
  }
  if (!owns_client_) return;
  // The old provider stays alive while a call on it unwinds: whoever is inside it holds a reference.
  std::shared_ptr<modele::Fournisseur> ancien = client();
  try {
    ancien->close();
  } catch (...) {
    // Closing only wakes whoever waits on the old provider; it is replaced either way.
  }
  // Both replacements are built before the lock is taken, which then covers just the assignments.
  // The lock could not be held any earlier either: client() and tour_id() above take the same
  // mutex.
  auto local = modele::client_local(host_);
  std::shared_ptr<modele::Fournisseur> distant = cloud::client_cloud();
  std::lock_guard verrou(mutex_clients_);
  local_client_ = std::move(local);
  cloud_client_ = std::move(distant);
  client_ = cloud_ ? cloud_client_ : local_client_;
}

// The raw pointer belongs to the provider, so the two travel together: keep the first as long as
// the second is used. The second is null without a provider or when the provider keeps no turns.
std::pair<std::shared_ptr<modele::Fournisseur>, modele::ComptableTours*> Agent::comptable() const {
  auto fournisseur = client();
  modele::ComptableTours* tours = fournisseur ? fournisseur->tours() : nullptr;
  return {std::move(fournisseur), tours};
}

void Agent::ouvrir_tour() {
  {
    // Forgets the id a failed commit left behind, so that a local request cannot cancel an old
    // turn.
    std::lock_guard verrou(mutex_clients_);
    tour_id_.reset();
  }
  tour_ouvert_ = false;
  if (!cloud_) return;
  auto [fournisseur, tours] = comptable();
  if (tours == nullptr) return;
  // Called without the lock, so that cancel() and the accessors need not wait for it. An empty id
  // leaves the turn unopened, and clore_tour() will then do nothing.
  std::string tour = tours->ouvrir_tour();
  std::lock_guard verrou(mutex_clients_);
  if (!tour.empty()) {
    tour_id_ = std::move(tour);
    tour_ouvert_ = true;
  }
}

// A commit that fails is owed, not lost: the provider sends it again when the next turn opens.
void Agent::clore_tour() {
  // The exchange lets a turn be committed once at most, even if this is called again or cancel()
  // cleared the flag first.
  if (!tour_ouvert_.exchange(false)) return;
  auto [fournisseur, tours] = comptable();
  if (tours == nullptr) {
    std::lock_guard verrou(mutex_clients_);
    tour_id_.reset();
    return;
  }
  // This runs inside Menage's destructor, where an exception that escapes ends the program. On
  // failure the id is kept until the next ouvrir_tour().
  try {
    tours->clore_tour();
  } catch (const std::exception&) {
    statut("consommation Cloud en attente d'enregistrement");
    return;
  }
  std::lock_guard verrou(mutex_clients_);
  tour_id_.reset();
}

// Asked again after cancel(), this time of the provider that replaced the closed one.
void Agent::annuler_tour() {
  tour_ouvert_ = false;
  const auto tour = tour_id();
  if (auto [fournisseur, tours] = comptable(); tours != nullptr && tour) {
    try {
      tours->annuler_tour(tour);
    } catch (...) {
      // Cancelling tells the service; the request has already stopped here.
    }
  }
  std::lock_guard verrou(mutex_clients_);
  tour_id_.reset();
}

std::string Agent::ask(const std::string& demande) {
  // A sub-agent leaves the flag alone: it may share it with its parent through the options, and
  // clearing it would lose a cancellation meant for both.
  if (!est_sous_agent_) {
    if (reinitialiser_annulation_)
      reinitialiser_annulation_();
    else
      effacer_annulation();
  }
  etat_ = {};
  etat_.demande = demande;
  chars_envoyes_ = 0;
  // Taken before the user message is added, so that an interruption removes the request as well as
  // what followed it. With 5 messages in the history, the request sits at index 5 and everything
  // from 5 on is erased.
  const std::size_t debut = history_.size();
  history_.push_back(message("user", demande));
  if (!est_sous_agent_) ouvrir_tour();
  try {
    filesystem::operations::preparer_scratch(workspace_);
  } catch (const std::exception&) {
    // Without a throwaway area the request still runs; a tool that needs it reports its own error.
  }
  // Whatever the outcome, the request's throwaway files go, and its cloud turn is settled: committed
  // when the request ended normally, aborted otherwise.
  struct Menage {
    Agent& agent;
    bool normal = false;
    ~Menage() {
      agent.nettoyer_ephemeres();
      // The cloud turn belongs to the main agent's request; a sub-agent ends without settling it.
      if (agent.est_sous_agent_) return;
      // The flag is read again because a cancellation may arrive after boucle() has returned its
      // answer.
      if (normal && !agent.annulation_demandee())
        agent.clore_tour();
      else
        agent.annuler_tour();
    }
  } menage{*this};
  try {
    std::string reponse = boucle();
    // Reached only when boucle() returns, so any exception leaves the turn to be aborted.
    menage.normal = true;
    return reponse;
  } catch (const AgentInterrupted&) {
    // The bound is needed because trimming may have left the history shorter than `debut`. Other
    // errors skip this block and keep the messages.
    history_.erase(history_.begin() + static_cast<std::ptrdiff_t>(std::min(debut, history_.size())),
                   history_.end());
    throw;
  }
}

void Agent::nettoyer_ephemeres() noexcept {
  try {
    // A sub-agent leaves the throwaway area in place: its parent's request, still running, may be
    // using the same one.
    if (!est_sous_agent_) filesystem::operations::nettoyer_scratch(workspace_);
  } catch (const std::exception&) {
    // What stays of the throwaway area goes at the next request's cleaning.
  }
  // The entry itself goes, never what a link put in its place points to, and only in the workspace.
  const filesystem::operations::Racine racine(workspace_);
  // Two conditions protect the user's files: the path must have been created by this request and
  // must count as a helper for fichier_helper().
  for (const auto& chemin : etat_.crees) {
    if (!fichier_helper(chemin)) continue;
    std::error_code ignoree;
    // Anchored without resolving: a link in the helper's place is the entry to remove.
    const auto fichier = (workspace_ / chemin).lexically_normal();
    // On error the status is neither a regular file nor a link, so the entry is skipped.
    // Directories are left as well.
    const auto etat = std::filesystem::symlink_status(fichier, ignoree);
    if (std::filesystem::is_regular_file(etat) || std::filesystem::is_symlink(etat))
      racine.supprimer(fichier);
  }
}

std::string Agent::boucle() {
  Boucle boucle;
  boucle.connus = tools_.names();
  const std::size_t debut_requete = history_.size() - 1;  // the request's user message
  // Retries, repeated batches and nudges use up rounds like the others, which bounds the loop
  // whatever the model replies. With max_rounds_ at 0 the request goes straight to the final call.
  for (long tour = 0; tour < max_rounds_; ++tour) {
    verifier_annulation();
    chars_envoyes_ = alleger_historique(history_, context_char_budget_, rappels_.on_status, debut_requete,
                                        reglages::constantes().MAX_MESSAGES_ENVOI);
    // Measured after trimming; a budget of zero or less turns the check off. Reaching the budget
    // exactly is enough: 100000 characters against 100000 ends the request with a summary.
    if (ask_char_budget_ > 0 && static_cast<long>(chars_envoyes_) >= ask_char_budget_) {
      resumer_outils(history_, history_.size(), true);
      reduire_appels(history_, history_.size());
      statut("fenêtre pleine — résumé demandé");
      return appel_final(BUDGET_ASK);
    }
    // Published after trimming, so that the block shows the window as just measured.
    publier_etat();
    Json reponse;
    try {
      reponse = appeler_modele(true);
    } catch (const AgentInterrupted&) {
      throw;
    } catch (const std::exception& erreur) {
      // A cancellation may surface as an ordinary provider error; turned into AgentInterrupted, it
      // makes ask() roll the history back and is not retried.
      if (annulation_demandee()) throw AgentInterrupted();
      if (reessayer(erreur, boucle)) continue;
      throw;
    }
    const std::string texte = reponse.value("content", "");
    std::vector<Appel> appels = appels_natifs(reponse.value("tool_calls", Json()));
    if (appels.empty()) {
      appels = appels_dans_le_texte(texte, boucle.connus);
      if (!appels.empty()) {
        // appeler_modele() has already appended the reply as text. It is replaced by the
        // structured form so that the tool messages to come follow an assistant message that
        // carries their calls.
        history_.back() = Json{{"role", "assistant"}, {"content", ""}, {"tool_calls", tool_calls_de(appels)}};
        statut("appel d'outil récupéré depuis le texte");
      }
    }
    if (!appels.empty()) {
      const Signature signature = signature_appels(appels);
      // A batch already seen is not run. Sent three times in a row, it runs once, gets stored
      // results the second time, and on the third repetitions reaches 2 and the final call is
      // made.
      if (std::find(etat_.vus.begin(), etat_.vus.end(), signature) != etat_.vus.end()) {
        ++etat_.repetitions;
        // Done before the final call too, so that the calls just recorded have their answers in
        // the history.
        repeter(appels, boucle.derniers_resultats);
        if (etat_.repetitions >= 2) return appel_final(BUDGET);
        continue;
      }
      // Must come before executer(): a write in the batch clears vus, this signature included, so
      // that the same batch may run again on the changed files.
      etat_.vus.push_back(signature);
      etat_.repetitions = 0;
      boucle.derniers_resultats = executer(appels);
      // If this was the last round, the final call follows directly and does not refresh the block
      // itself.
      publier_etat();
      continue;
    }
    // No value means that a nudge was appended and the next round will send it.
    if (auto reponse_finale = relance(texte, boucle)) return *reponse_finale;
  }
  return appel_final(BUDGET);
}

// Bounded retries by kind of failure; each one uses up a round.
bool Agent::reessayer(const std::exception& erreur, Boucle& boucle) {
  if (modele::json_outil_invalide(erreur) &&
      boucle.retries_json < reglages::constantes().MAX_MALFORMED_RETRIES) {
    ++boucle.retries_json;
    ajouter_utilisateur(JSON_CASSE);
    statut("JSON d'outil invalide — nouvel essai");
    return true;
  }
  // Reducing the history can help when the server failed on the size of the request, and the retry
  // then sends less.
  if (modele::erreur_serveur(erreur) && boucle.retries_serveur < RETRIES_SERVEUR) {
    ++boucle.retries_serveur;
    reduire_appels(history_, history_.size());
    resumer_outils(history_, history_.size(), true);
    statut("erreur serveur — historique réduit, nouvel essai");
    return true;
  }
  if (modele::contexte_trop_gros(erreur) &&
      boucle.retries_contexte < reglages::constantes().MAX_CONTEXT_RETRIES) {
    ++boucle.retries_contexte;
    // Asks for half the messages but never for fewer than 12: 40 gives 20, 16 gives 12.
    couper_nombre(history_, std::max<std::size_t>(12, history_.size() / 2));
    resumer_outils(history_, history_.size(), true);
    statut("contexte trop long — historique réduit, nouvel essai");
    return true;
  }
  // Unknown kind or retries spent: boucle() rethrows the error.
  return false;
}

// A reply without calls: one of the once-per-request nudges, or the answer.
std::optional<std::string> Agent::relance(const std::string& texte, Boucle& boucle) {
  const bool blanc = support::est_blanc(texte);
  // The other nudges require text, so a second blank reply falls through them all and is returned
  // as the answer.
  if (blanc && !boucle.relance_vide) {
    boucle.relance_vide = true;
    ajouter_utilisateur(REPONSE_VIDE);
    return std::nullopt;
  }
  // Comes before the verification nudge, since a check that lacks its dependency could not pass.
  if (etat_.dependance_manquante && !boucle.relance_install && !blanc) {
    boucle.relance_install = true;
    ajouter_utilisateur(RELANCE_INSTALL);
    statut("installation demandée");
    return std::nullopt;
  }
  // noter_ecriture() resets run_vert, so a successful run counts only if it came after the last
  // write.
  if (!est_sous_agent_ && etat_.mutation && !etat_.run_vert && !boucle.relance_verification && !blanc) {
    boucle.relance_verification = true;
    ajouter_utilisateur(RELANCE);
    statut("vérification demandée");
    return std::nullopt;
  }
  // Since each nudge has its own flag, one request can receive up to four of them, one per round.
  if (!est_sous_agent_ && plan_inacheve(plan_) && !boucle.relance_plan && !blanc) {
    boucle.relance_plan = true;
    ajouter_utilisateur(RELANCE_PLAN);
    statut("plan inachevé — relance");
    return std::nullopt;
  }
  return texte;
}

Json Agent::appeler_modele(bool avec_outils) {
  verifier_annulation();
  // Held just for its lifetime: whatever on_thinking returns is released when this call ends, by
  // return or by exception.
  const std::shared_ptr<void> portee = rappels_.on_thinking ? rappels_.on_thinking() : nullptr;
  static const std::vector<modele::Outil> aucun;
  const std::vector<modele::Outil>& liste = avec_outils && !tools_.empty() ? tools_.for_llm() : aucun;
  chars_envoyes_ = taille_historique(history_);
  const Json messages(history_);
  // This local reference keeps the provider alive during chat() while cancel() closes and replaces
  // it.
  const auto fournisseur = client();
  // cancel() raises the flag before it swaps the providers, so if client() returned a fresh one
  // after a cancellation, this check stops the request before it is called.
  verifier_annulation();
  Json reponse;
  try {
    reponse = fournisseur->chat(model_, messages, liste);
  } catch (const std::exception&) {
    if (annulation_demandee()) throw AgentInterrupted();
    throw;
  }
  // A reply that arrives after a cancellation is dropped and never enters the history.
  verifier_annulation();
  history_.push_back(message_vers_dict(reponse["message"]));
  return history_.back();
}

// The last word of a request: a nudge, then one call without tools whose reply is the answer.
std::string Agent::appel_final(std::string_view relance) {
  ajouter_utilisateur(relance);
  // Calls found in this reply are ignored; its text alone is returned, empty if there is none.
  return appeler_modele(false).value("content", "");
}

std::vector<std::string> Agent::executer(const std::vector<Appel>& appels) {
  std::vector<std::optional<std::string>> paralleles = taches_paralleles(appels);
  std::vector<std::string> resultats;
  for (std::size_t position = 0; position < appels.size(); ++position) {
    const Appel& appel = appels[position];
    // Stops the batch between two calls. The calls left unanswered do no harm to later requests,
    // since ask() erases the whole exchange.
    verifier_annulation();
    // Arguments of another JSON type, null included, become an empty object, so the callbacks and
    // tools receive an object.
    const Json arguments = appel.arguments.is_object() ? appel.arguments : Json::object();
    if (rappels_.on_tool) rappels_.on_tool("start", appel.nom, arguments);
    std::string resultat = resultat_outil(appel.nom, arguments, std::move(paralleles[position]));
    // Enriched first, so that the callback, the history and the stored results all carry the
    // installation hint.
    if (appel.nom == reglages::OUTIL_RUN) resultat = enrichir_run(std::move(resultat), arguments);
    noter_resultat(appel.nom, resultat);
    if (rappels_.on_tool) rappels_.on_tool("end", appel.nom, Json(resultat));
    history_.push_back(Json{{"role", "tool"}, {"tool_name", appel.nom}, {"content", resultat}});
    resultats.push_back(std::move(resultat));
  }
  // A large file content never stays in the history once its call has run.
  reduire_dernier_lot(history_);
  return resultats;
}

// Two task calls or more run together before the batch; each result waits for its call's position.
std::vector<std::optional<std::string>> Agent::taches_paralleles(const std::vector<Appel>& appels) {
  std::vector<std::optional<std::string>> paralleles(appels.size());
  const auto est_task = [](const Appel& appel) { return appel.nom == reglages::OUTIL_TASK; };
  // A lone task call has nothing to run beside it and takes the ordinary path through
  // resultat_outil().
  if (std::count_if(appels.begin(), appels.end(), est_task) < 2) return paralleles;
  std::vector<std::string> resultats = executer_appels_task(*this, appels);
  // The results hold task calls only, hence a separate index: for task, read, task, the two
  // results go to positions 0 and 2 and position 1 stays empty.
  for (std::size_t i = 0, suivant = 0; i < appels.size(); ++i) {
    if (est_task(appels[i])) paralleles[i] = std::move(resultats[suivant++]);
  }
  return paralleles;
}

std::string Agent::resultat_outil(const std::string& nom, const Json& arguments,
                                  std::optional<std::string> parallele) {
  // Checked before anything runs, whatever the registry contains.
  if (read_only_ && reglages::est_outil_mutation(nom)) {
    return support::ecrire_json(Json{{"error", std::string(reglages::ERREUR_LECTURE_SEULE)}, {"tool", nom}});
  }
  if (parallele) {
    if (rappels_.on_before_tool && !rappels_.on_before_tool(nom, arguments)) return refus_outil(nom);
    return std::move(*parallele);
  }
  // The hook judges the arguments exactly as the tool will get them (a blank `command` filled from
  // `cmd`, say); arguments the registry refuses run nothing and need no judgement.
  const auto prepares = tools_.arguments_prepares(nom, arguments);
  if (!prepares) return tools_.run(nom, arguments);
  if (rappels_.on_before_tool && !rappels_.on_before_tool(nom, *prepares)) return refus_outil(nom);
  return tools_.run(nom, *prepares);
}

void Agent::noter_resultat(const std::string& nom, const std::string& resultat) {
  const bool erreur = outil_en_erreur(resultat);
  // The files a sub-agent modified join the list shown in the state block; mutation is left as it
  // was.
  if (nom == reglages::OUTIL_TASK && !erreur) {
    const auto json = support::lire_json(resultat);
    if (!json || !json->is_object() || !json->contains("modified") || !(*json)["modified"].is_array()) return;
    for (const auto& chemin : (*json)["modified"])
      ajouter_une_fois(etat_.modifies, support::texte_de(chemin));
  } else if ((nom == reglages::OUTIL_EDIT || nom == reglages::OUTIL_WRITE) && !erreur) {
    noter_ecriture(nom, resultat);
  } else if (nom == reglages::OUTIL_RUN) {
    const auto code = filesystem::operations::exit_code_depuis(resultat);
    // An absent exit code does not equal 0, so a run that reports none never counts as successful;
    // it shows below as "exit erreur".
    if (code == 0) etat_.run_vert = true;
    etat_.dernier_run = "exit " + (code ? std::to_string(*code) : std::string("erreur"));
    const auto extraits = extraits_erreur(resultat, 1);
    if (!extraits.empty()) etat_.dernier_run += " — " + extraits.front();
  }
}

void Agent::noter_ecriture(const std::string& nom, const std::string& resultat) {
  const std::string chemin = chemin_resultat(resultat);
  // Throwaway files are not part of the work: writing one calls for no verification and leaves the
  // repetition record intact.
  if (!chemin.empty() && filesystem::operations::est_chemin_scratch(chemin, workspace_)) return;
  etat_.mutation = true;
  etat_.run_vert = false;
  // The files have changed, so a batch already seen can give a new result: a test run repeated
  // after an edit must really run.
  etat_.vus.clear();
  etat_.repetitions = 0;
  // Without a path the write still counts as a change to verify, but there is nothing to list or
  // index.
  if (chemin.empty()) return;
  ajouter_une_fois(etat_.modifies, chemin);
  // Only files that did not exist before are listed, since nettoyer_ephemeres() may delete what is
  // here.
  if (nom == reglages::OUTIL_WRITE && ecriture_nouvelle(resultat)) ajouter_une_fois(etat_.crees, chemin);
  try {
    filesystem::index::IndexFTS(workspace_).update_paths({chemin});
  } catch (const std::exception&) {
    // The file is written; an index left behind is brought up to date by its next search.
  }
}

std::string Agent::enrichir_run(std::string resultat, const Json& arguments) {
  if (dependance_manquante(resultat)) {
    etat_.dependance_manquante = true;
    // A result that already carries this mark is returned unchanged, so the hint is not added on
    // top.
    if (resultat.find("[Velquin]") != std::string::npos) return resultat;
    return support::rogner_droite(resultat) + "\n\n" + std::string(HINT_INSTALL);
  }
  // Another successful command does not clear the flag: it takes an installation that exits with
  // 0.
  if (filesystem::operations::exit_code_depuis(resultat) == 0 && commande_install(arguments)) {
    etat_.dependance_manquante = false;
  }
  return resultat;
}

// A batch already executed gets the earlier results back instead of running again.
void Agent::repeter(const std::vector<Appel>& appels, const std::vector<std::string>& derniers) {
  for (std::size_t i = 0; i < appels.size(); ++i) {
    const std::string precedent = i < derniers.size() ? derniers[i] : "";
    history_.push_back(Json{{"role", "tool"},
                            {"tool_name", appels[i].nom},
                            {"content", support::rogner(std::string(DEJA) + "\n" + precedent)}});
  }
}

std::string Agent::bloc_etat() const {
  std::vector<std::string> lignes;
  if (!etat_.demande.empty()) lignes.push_back("Demande: " + support::premiers(etat_.demande, DEMANDE_MAX));
  if (std::string rendu = plan_.render(); !rendu.empty()) lignes.push_back(std::move(rendu));
  if (!etat_.modifies.empty()) lignes.push_back("Modifiés: " + derniers_modifies(etat_.modifies));
  if (!etat_.dernier_run.empty()) {
    lignes.push_back("Dernier run: " + support::premiers(etat_.dernier_run, DERNIER_RUN_MAX));
  }
  // Zero means that nothing has been measured yet for this request, so the line is left out.
  if (chars_envoyes_ != 0) {
    lignes.push_back("Fenêtre (approx): " + std::to_string(chars_envoyes_) + "/" +
                     std::to_string(context_char_budget_));
  }
  return support::premiers(support::joindre(lignes, "\n"), ETAT_MAX);
}

void Agent::publier_etat() {
  const std::string bloc = bloc_etat();
  // Built from system_ each time and not from the previous message, so that old state blocks do
  // not pile up.
  history_[0] = message("system", bloc.empty() ? system_ : system_ + "\n\nÉTAT:\n" + bloc);
}

Json Agent::message_systeme() const { return message("system", system_); }

void Agent::ajouter_utilisateur(std::string_view texte) { history_.push_back(message("user", texte)); }

void Agent::statut(const std::string& texte) const {
  if (rappels_.on_status) rappels_.on_status(texte);
}

void Agent::verifier_annulation() const {
  if (annulation_demandee()) throw AgentInterrupted();
}

}  // namespace velquin::agent
