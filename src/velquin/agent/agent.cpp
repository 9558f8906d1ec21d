#include "velquin/agent/agent.hpp"

#include <algorithm>

#include "velquin/agent/compaction.hpp"
#include "velquin/agent/constantes.hpp"
#include "velquin/agent/erreurs_modele.hpp"
#include "velquin/agent/resultats.hpp"
#include "velquin/agent/sous_agents.hpp"
#include "velquin/filesystem/espace.hpp"
#include "velquin/filesystem/index/fts.hpp"
#include "velquin/filesystem/operations/commande.hpp"
#include "velquin/filesystem/operations/confinement.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/filesystem/outils/adaptateurs.hpp"
#include "velquin/filesystem/outils/consigne.hpp"
#include "velquin/filesystem/scratch.hpp"
#include "velquin/securite.hpp"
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
  const std::size_t debut = modifies.size() > MODIFIES_MONTRES ? modifies.size() - MODIFIES_MONTRES : 0;
  return support::joindre({modifies.begin() + static_cast<std::ptrdiff_t>(debut), modifies.end()}, ", ");
}

bool plan_inacheve(const Plan& plan) {
  const auto items = plan.items();
  return std::any_of(items.begin(), items.end(),
                     [](const Todo& todo) { return todo.status == "pending" || todo.status == "in_progress"; });
}

std::string refus_outil(const std::string& nom) {
  const std::string refus = nom == "run" ? std::string(ERREUR_REFUS_RUN) : "action refusée";
  return support::ecrire_json(Json{{"error", refus}, {"tool", nom}});
}

void ajouter_une_fois(std::vector<std::string>& liste, const std::string& valeur) {
  if (!valeur.empty() && std::find(liste.begin(), liste.end(), valeur) == liste.end()) liste.push_back(valeur);
}

}  // namespace

// Counters and once-only flags of one request's round loop.
struct Agent::Boucle {
  std::vector<std::string> connus;
  long retries_json = 0;
  long retries_serveur = 0;
  long retries_contexte = 0;
  bool relance_vide = false;
  bool relance_install = false;
  bool relance_verification = false;
  bool relance_plan = false;
  std::vector<std::string> derniers_resultats;
};

std::size_t taille_historique(const std::vector<Json>& historique) {
  std::size_t total = 2 + (historique.empty() ? 0 : 2 * (historique.size() - 1));
  for (const auto& message : historique) total += taille_json(message);
  return total;
}

Agent::Agent(OptionsAgent options)
    : model(options.model.value_or(constantes().DEFAULT_MODEL)),
      workspace(filesystem::detect(options.workspace)),
      tools(std::move(options.tools).value_or(Tools{})),
      max_rounds(options.max_rounds.value_or(constantes().MAX_TOOL_ROUNDS)),
      context_char_budget(options.context_char_budget.value_or(constantes().CONTEXT_CHAR_BUDGET)),
      ask_char_budget(options.ask_char_budget.value_or(constantes().ASK_CHAR_BUDGET)),
      read_only(options.read_only),
      sandbox(options.sandbox),
      sandbox_network(options.sandbox_network),
      sandbox_backend(std::move(options.sandbox_backend)),
      on_thinking(std::move(options.on_thinking)),
      on_tool(std::move(options.on_tool)),
      on_status(std::move(options.on_status)),
      on_before_tool(std::move(options.on_before_tool)),
      _host(options.host.value_or(constantes().DEFAULT_HOST)),
      _system(options.system.value_or(std::string(SYSTEME_NU))),
      _owns_client(options.client == nullptr),
      _cancel(options.annulation ? std::move(options.annulation) : std::make_shared<support::Annulation>()) {
  _local_client = options.client ? options.client : client_local(_host);
  _client = _local_client;
  history.push_back(_message_systeme());
}

std::unique_ptr<Agent> Agent::files(const std::optional<std::string>& workspace, OptionsAgent options) {
  options.workspace = filesystem::detect(workspace).string();
  auto agent = std::make_unique<Agent>(std::move(options));
  agent->recharger_fichiers();
  return agent;
}

void Agent::recharger_fichiers(bool oublier) {
  tools = filesystem::outils::filesystem_tools(workspace, read_only,
                                               {sandbox, sandbox_network, sandbox_backend}, _cancel);
  tools.extend(outils_plan(plan));
  if (!_est_sous_agent) tools.extend(outils_task(*this));
  _system = filesystem::outils::build_system_prompt(workspace, read_only, sandbox);
  if (oublier) plan.clear();
  if (oublier || history.empty()) history = {_message_systeme()};
  else history[0] = _message_systeme();
}

void Agent::set_workspace(const std::string& chemin) {
  workspace = filesystem::operations::resolve(chemin);
  _etat = {};
  _chars_envoyes = 0;
  recharger_fichiers(true);
}

void Agent::reset() {
  _etat = {};
  plan.clear();
  _chars_envoyes = 0;
  history = {_message_systeme()};
}

std::shared_ptr<Fournisseur> Agent::client() const {
  std::lock_guard verrou(_mutex_clients);
  return _client;
}

void Agent::cancel() {
  // First, so that a command under way is killed before the slower provider swap below.
  _cancel->demander();
  if (!_owns_client) return;
  // The old provider stays alive while a call on it unwinds: whoever is inside it holds a reference.
  std::shared_ptr<Fournisseur> ancien = client();
  try {
    ancien->close();
  } catch (...) {
  }
  auto nouveau = client_local(_host);
  std::lock_guard verrou(_mutex_clients);
  _local_client = nouveau;
  _client = _local_client;
}

std::string Agent::ask(const std::string& demande) {
  if (!_est_sous_agent) {
    if (reinitialiser_annulation) reinitialiser_annulation();
    else effacer_annulation();
  }
  _etat = {};
  _etat._demande = demande;
  _chars_envoyes = 0;
  const std::size_t debut = history.size();
  history.push_back(message("user", demande));
  try {
    filesystem::preparer_scratch(workspace);
  } catch (const std::exception&) {
  }
  // Whatever the outcome, the request's throwaway files go.
  struct Menage {
    Agent& agent;
    ~Menage() { agent._nettoyer_ephemeres(); }
  } menage{*this};
  try {
    return _boucle();
  } catch (const AgentInterrupted&) {
    history.erase(history.begin() + static_cast<std::ptrdiff_t>(std::min(debut, history.size())), history.end());
    throw;
  }
}

void Agent::_nettoyer_ephemeres() noexcept {
  try {
    if (!_est_sous_agent) filesystem::nettoyer_scratch(workspace);
  } catch (const std::exception&) {
  }
  // The entry itself goes, never what a link put in its place points to, and only in the workspace.
  const filesystem::operations::Racine racine(workspace);
  for (const auto& chemin : _etat._crees) {
    if (!fichier_helper(chemin)) continue;
    std::error_code ignoree;
    // Anchored without resolving: a link in the helper's place is the entry to remove.
    const auto fichier = (workspace / chemin).lexically_normal();
    const auto etat = std::filesystem::symlink_status(fichier, ignoree);
    if (std::filesystem::is_regular_file(etat) || std::filesystem::is_symlink(etat))
      racine.supprimer(fichier);
  }
}

std::string Agent::_boucle() {
  Boucle boucle;
  boucle.connus = tools.names();
  const std::size_t debut_requete = history.size() - 1;  // the request's user message
  for (long tour = 0; tour < max_rounds; ++tour) {
    _verifier_annulation();
    _chars_envoyes = alleger_historique(history, context_char_budget, on_status, debut_requete,
                                        constantes().MAX_MESSAGES_ENVOI);
    if (ask_char_budget > 0 && static_cast<long>(_chars_envoyes) >= ask_char_budget) {
      _resumer_outils(history, history.size(), true);
      _reduire_appels(history, history.size());
      _statut("fenêtre pleine — résumé demandé");
      return _appel_final(BUDGET_ASK);
    }
    _publier_etat();
    Json reponse;
    try {
      reponse = _appeler_modele(true);
    } catch (const AgentInterrupted&) {
      throw;
    } catch (const std::exception& erreur) {
      if (annulation_demandee()) throw AgentInterrupted();
      if (_reessayer(erreur, boucle)) continue;
      throw;
    }
    const std::string texte = reponse.value("content", "");
    std::vector<Appel> appels = appels_natifs(reponse.value("tool_calls", Json()));
    if (appels.empty()) {
      appels = appels_dans_le_texte(texte, boucle.connus);
      if (!appels.empty()) {
        history.back() = Json{{"role", "assistant"}, {"content", ""}, {"tool_calls", tool_calls_de(appels)}};
        _statut("appel d'outil récupéré depuis le texte");
      }
    }
    if (!appels.empty()) {
      const Signature signature = _signature_appels(appels);
      if (std::find(_etat._vus.begin(), _etat._vus.end(), signature) != _etat._vus.end()) {
        ++_etat._repetitions;
        _repeter(appels, boucle.derniers_resultats);
        if (_etat._repetitions >= 2) return _appel_final(BUDGET);
        continue;
      }
      _etat._vus.push_back(signature);
      _etat._repetitions = 0;
      boucle.derniers_resultats = _executer(appels);
      _publier_etat();
      continue;
    }
    if (auto reponse_finale = _relance(texte, boucle)) return *reponse_finale;
  }
  return _appel_final(BUDGET);
}

// Bounded retries by kind of failure; each one uses up a round.
bool Agent::_reessayer(const std::exception& erreur, Boucle& boucle) {
  if (json_outil_invalide(erreur) && boucle.retries_json < constantes().MAX_MALFORMED_RETRIES) {
    ++boucle.retries_json;
    _ajouter_utilisateur(JSON_CASSE);
    _statut("JSON d'outil invalide — nouvel essai");
    return true;
  }
  if (_erreur_serveur(erreur) && boucle.retries_serveur < RETRIES_SERVEUR) {
    ++boucle.retries_serveur;
    _reduire_appels(history, history.size());
    _resumer_outils(history, history.size(), true);
    _statut("erreur serveur — historique réduit, nouvel essai");
    return true;
  }
  if (_contexte_trop_gros(erreur) && boucle.retries_contexte < constantes().MAX_CONTEXT_RETRIES) {
    ++boucle.retries_contexte;
    _couper_nombre(history, std::max<std::size_t>(12, history.size() / 2));
    _resumer_outils(history, history.size(), true);
    _statut("contexte trop long — historique réduit, nouvel essai");
    return true;
  }
  return false;
}

// A reply without calls: one of the once-per-request nudges, or the answer.
std::optional<std::string> Agent::_relance(const std::string& texte, Boucle& boucle) {
  const bool blanc = support::est_blanc(texte);
  if (blanc && !boucle.relance_vide) {
    boucle.relance_vide = true;
    _ajouter_utilisateur(REPONSE_VIDE);
    return std::nullopt;
  }
  if (_etat._dependance_manquante && !boucle.relance_install && !blanc) {
    boucle.relance_install = true;
    _ajouter_utilisateur(RELANCE_INSTALL);
    _statut("installation demandée");
    return std::nullopt;
  }
  if (!_est_sous_agent && _etat._mutation && !_etat._run_vert && !boucle.relance_verification && !blanc) {
    boucle.relance_verification = true;
    _ajouter_utilisateur(RELANCE);
    _statut("vérification demandée");
    return std::nullopt;
  }
  if (!_est_sous_agent && plan_inacheve(plan) && !boucle.relance_plan && !blanc) {
    boucle.relance_plan = true;
    _ajouter_utilisateur(RELANCE_PLAN);
    _statut("plan inachevé — relance");
    return std::nullopt;
  }
  return texte;
}

Json Agent::_appeler_modele(bool avec_outils) {
  _verifier_annulation();
  const std::shared_ptr<void> portee = on_thinking ? on_thinking() : nullptr;
  static const std::vector<Outil> aucun;
  const std::vector<Outil>& liste = avec_outils && !tools.empty() ? tools.for_llm() : aucun;
  _chars_envoyes = taille_historique(history);
  const Json messages(history);
  const auto fournisseur = client();
  _verifier_annulation();
  Json reponse;
  try {
    reponse = fournisseur->chat(model, messages, liste);
  } catch (const std::exception&) {
    if (annulation_demandee()) throw AgentInterrupted();
    throw;
  }
  _verifier_annulation();
  history.push_back(message_vers_dict(reponse["message"]));
  return history.back();
}

// The last word of a request: a nudge, then one call without tools whose reply is the answer.
std::string Agent::_appel_final(std::string_view relance) {
  _ajouter_utilisateur(relance);
  return _appeler_modele(false).value("content", "");
}

std::vector<std::string> Agent::_executer(const std::vector<Appel>& appels) {
  std::vector<std::optional<std::string>> paralleles = _taches_paralleles(appels);
  std::vector<std::string> resultats;
  for (std::size_t position = 0; position < appels.size(); ++position) {
    const Appel& appel = appels[position];
    _verifier_annulation();
    const Json arguments = appel.arguments.is_object() ? appel.arguments : Json::object();
    if (on_tool) on_tool("start", appel.nom, arguments);
    std::string resultat = _resultat_outil(appel.nom, arguments, std::move(paralleles[position]));
    if (appel.nom == "run") resultat = _enrichir_run(std::move(resultat), arguments);
    _noter_resultat(appel.nom, resultat);
    if (on_tool) on_tool("end", appel.nom, Json(resultat));
    history.push_back(Json{{"role", "tool"}, {"tool_name", appel.nom}, {"content", resultat}});
    resultats.push_back(std::move(resultat));
  }
  // A large file content never stays in the history once its call has run.
  reduire_dernier_lot(history);
  return resultats;
}

// Two task calls or more run together before the batch; each result waits for its call's position.
std::vector<std::optional<std::string>> Agent::_taches_paralleles(const std::vector<Appel>& appels) {
  std::vector<std::optional<std::string>> paralleles(appels.size());
  const auto est_task = [](const Appel& appel) { return appel.nom == "task"; };
  if (std::count_if(appels.begin(), appels.end(), est_task) < 2) return paralleles;
  std::vector<std::string> resultats = executer_appels_task(*this, appels);
  for (std::size_t i = 0, suivant = 0; i < appels.size(); ++i) {
    if (est_task(appels[i])) paralleles[i] = std::move(resultats[suivant++]);
  }
  return paralleles;
}

std::string Agent::_resultat_outil(const std::string& nom, const Json& arguments,
                                   std::optional<std::string> parallele) {
  if (read_only && est_outil_mutation(nom)) {
    return support::ecrire_json(Json{{"error", std::string(ERREUR_LECTURE_SEULE)}, {"tool", nom}});
  }
  if (parallele) {
    if (on_before_tool && !on_before_tool(nom, arguments)) return refus_outil(nom);
    return std::move(*parallele);
  }
  // The hook judges the arguments exactly as the tool will get them (a blank `command` filled from
  // `cmd`, say); arguments the registry refuses run nothing and need no judgement.
  const auto prepares = tools.arguments_prepares(nom, arguments);
  if (!prepares) return tools.run(nom, arguments);
  if (on_before_tool && !on_before_tool(nom, *prepares)) return refus_outil(nom);
  return tools.run(nom, *prepares);
}

void Agent::_noter_resultat(const std::string& nom, const std::string& resultat) {
  const bool erreur = _outil_en_erreur(resultat);
  if (nom == "task" && !erreur) {
    const auto json = support::lire_json(resultat);
    if (!json || !json->is_object() || !json->contains("modified") || !(*json)["modified"].is_array()) return;
    for (const auto& chemin : (*json)["modified"]) ajouter_une_fois(_etat._modifies, support::texte_de(chemin));
  } else if ((nom == "edit" || nom == "write") && !erreur) {
    _noter_ecriture(nom, resultat);
  } else if (nom == "run") {
    const auto code = filesystem::operations::exit_code_depuis(resultat);
    if (code == 0) _etat._run_vert = true;
    _etat._dernier_run = "exit " + (code ? std::to_string(*code) : std::string("erreur"));
    const auto extraits = _extraits_erreur(resultat, 1);
    if (!extraits.empty()) _etat._dernier_run += " — " + extraits.front();
  }
}

void Agent::_noter_ecriture(const std::string& nom, const std::string& resultat) {
  const std::string chemin = _chemin_resultat(resultat);
  if (!chemin.empty() && filesystem::est_chemin_scratch(chemin, workspace)) return;
  _etat._mutation = true;
  _etat._run_vert = false;
  _etat._vus.clear();
  _etat._repetitions = 0;
  if (chemin.empty()) return;
  ajouter_une_fois(_etat._modifies, chemin);
  if (nom == "write" && _ecriture_nouvelle(resultat)) ajouter_une_fois(_etat._crees, chemin);
  try {
    filesystem::index::IndexFTS(workspace).update_paths({chemin});
  } catch (const std::exception&) {
  }
}

std::string Agent::_enrichir_run(std::string resultat, const Json& arguments) {
  if (dependance_manquante(resultat)) {
    _etat._dependance_manquante = true;
    if (resultat.find("[Velquin]") != std::string::npos) return resultat;
    return support::rogner_droite(resultat) + "\n\n" + std::string(HINT_INSTALL);
  }
  if (filesystem::operations::exit_code_depuis(resultat) == 0 && commande_install(arguments)) {
    _etat._dependance_manquante = false;
  }
  return resultat;
}

// A batch already executed gets the earlier results back instead of running again.
void Agent::_repeter(const std::vector<Appel>& appels, const std::vector<std::string>& derniers) {
  for (std::size_t i = 0; i < appels.size(); ++i) {
    const std::string precedent = i < derniers.size() ? derniers[i] : "";
    history.push_back(Json{{"role", "tool"},
                           {"tool_name", appels[i].nom},
                           {"content", support::rogner(std::string(DEJA) + "\n" + precedent)}});
  }
}

std::string Agent::_bloc_etat() const {
  std::vector<std::string> lignes;
  if (!_etat._demande.empty()) lignes.push_back("Demande: " + support::premiers(_etat._demande, DEMANDE_MAX));
  if (std::string rendu = plan.render(); !rendu.empty()) lignes.push_back(std::move(rendu));
  if (!_etat._modifies.empty()) lignes.push_back("Modifiés: " + derniers_modifies(_etat._modifies));
  if (!_etat._dernier_run.empty()) {
    lignes.push_back("Dernier run: " + support::premiers(_etat._dernier_run, DERNIER_RUN_MAX));
  }
  if (_chars_envoyes != 0) {
    lignes.push_back("Fenêtre (approx): " + std::to_string(_chars_envoyes) + "/" + std::to_string(context_char_budget));
  }
  return support::premiers(support::joindre(lignes, "\n"), ETAT_MAX);
}

void Agent::_publier_etat() {
  const std::string bloc = _bloc_etat();
  history[0] = message("system", bloc.empty() ? _system : _system + "\n\nÉTAT:\n" + bloc);
}

Json Agent::_message_systeme() const { return message("system", _system); }

void Agent::_ajouter_utilisateur(std::string_view texte) { history.push_back(message("user", texte)); }

void Agent::_statut(const std::string& texte) const {
  if (on_status) on_status(texte);
}

void Agent::_verifier_annulation() const {
  if (annulation_demandee()) throw AgentInterrupted();
}

}  // namespace velquin::agent
