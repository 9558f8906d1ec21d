#pragma once
// Agent: one conversation with a language model and the tool loop around it.
//
// Threads: ask() runs on one worker thread at a time. cancel(), effacer_annulation() and
// marquer_annulation() may be called from any other thread; they touch only the cancel flag and the
// providers, never the history. Callbacks are called on the thread that runs ask(), or, for the
// sub-agents of a batch of task calls, on their pool threads (see sous_agents.hpp). The cancel flag
// also reaches the `run` tool: a command under way is killed with its process group, so that a
// cancelled request does not wait for it.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "velquin/agent/appels.hpp"
#include "velquin/agent/plan.hpp"
#include "velquin/filesystem/operations/commande.hpp"
#include "velquin/modele/fournisseur.hpp"
#include "velquin/modele/registre.hpp"
#include "velquin/support/annulation.hpp"
#include "velquin/support/json.hpp"

namespace velquin::mcp {
class McpManager;
}

namespace velquin::agent {

using support::Json;

class AgentInterrupted : public std::runtime_error {
 public:
  AgentInterrupted() : std::runtime_error("requête interrompue") {}
};

// Returns a scope object: constructed just before a model call, destroyed just after it.
using OnThinking = std::function<std::shared_ptr<void>()>;
// Phase "start" with the arguments object, or "end" with the result text (a JSON string).
using OnTool = std::function<void(const std::string& phase, const std::string& nom, const Json& donnees)>;
using OnStatus = std::function<void(const std::string& message)>;
// False refuses the call.
using OnBeforeTool = std::function<bool(const std::string& nom, const Json& arguments)>;

// What the agent tells its front end, and the question it asks it before each tool call. Any may be
// empty. A sub-agent gets its parent's, but for the thinking indicator (see sous_agents.hpp).
struct Rappels {
  OnThinking on_thinking;
  OnTool on_tool;
  OnStatus on_status;
  OnBeforeTool on_before_tool;
};

struct OptionsAgent {
  std::optional<std::string> model;
  std::optional<std::string> host;
  std::optional<std::string> system;
  std::optional<modele::Tools> tools;
  std::optional<std::string> workspace;
  std::optional<long> max_rounds;
  std::optional<long> context_char_budget;
  std::optional<long> ask_char_budget;
  std::shared_ptr<modele::Fournisseur> client;  // given: used as the only provider, never closed by cancel()
  // Given: the cancel flag of another agent (a sub-agent gets its parent's), so that cancelling that
  // one cancels this one too, down to its running commands.
  std::shared_ptr<support::Annulation> annulation;
  Rappels rappels;
  bool read_only = false;
  filesystem::operations::OptionsSandbox options_sandbox;
  // A sub-agent offers no `task` tool.
  bool sous_agent = false;
  // Left out of the tool set that recharger_fichiers builds, whatever the workspace.
  std::vector<std::string> outils_retires;
  // Source of the MCP tools, offered after the agent's own; never given to a sub-agent.
  std::shared_ptr<mcp::McpManager> mcp;
};

// The nudges, sent as user messages.
inline constexpr std::string_view BUDGET_ASK =
    "La fenêtre de contexte est pleine. Résume en français où tu en es, ce qui est déjà solide, et la suite "
    "priorisée — sans abandonner le fil de la demande.";
inline constexpr std::string_view JSON_CASSE =
    "Ton dernier appel d'outil n'était pas du JSON valide. Rappelle l'outil via l'API native, avec des "
    "arguments "
    "courts.";
inline constexpr std::string_view BUDGET =
    "Budget de tours atteint. N'appelle plus d'outil. Résume en français ce qui est fait et ce qui reste, en "
    "ne "
    "citant que des chemins déjà renvoyés par un outil.";
inline constexpr std::string_view REPONSE_VIDE =
    "Ta réponse est vide. Appelle un outil ou réponds en français.";
inline constexpr std::string_view RELANCE =
    "Des fichiers ont été modifiés et aucune commande n'a réussi depuis. Lance la vérification appropriée "
    "avec run, "
    "ou dis pourquoi elle est impossible.";
inline constexpr std::string_view RELANCE_PLAN =
    "Des todos sont encore pending ou in_progress. Mets à jour le plan (todo_write), termine l'étape en "
    "cours, ou "
    "justifie pourquoi tu conclus maintenant.";
inline constexpr std::string_view RELANCE_INSTALL =
    "Une dépendance ou un binaire manque encore (voir le dernier run). Installe-le immédiatement avec run "
    "(pip / "
    "npm / brew / apt selon le cas), puis réessaie. N'abandonne pas et ne demande pas de coller le contenu.";
inline constexpr std::string_view DEJA = "résultat déjà obtenu, passe à l'étape suivante ou conclus";
inline constexpr std::string_view SYSTEME_NU = "Tu es un agent utile. Réponds en français.";

// Characters (code points) of the history written as one compact JSON array.
std::size_t taille_historique(const std::vector<Json>& historique);

class Agent {
 public:
  explicit Agent(OptionsAgent options = {});
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // An agent on the detected workspace with its tool set and system prompt.
  static std::unique_ptr<Agent> files(const std::optional<std::string>& workspace, OptionsAgent options = {});

  void recharger_fichiers(bool oublier = false);
  void set_workspace(const std::string& chemin);
  void reset();

  // Runs one request and returns the answer. Throws AgentInterrupted when cancelled (the history is then
  // as before the request); other model errors escape with the user message left in the history.
  std::string ask(const std::string& demande);

  void cancel();
  bool annulation_demandee() const { return cancel_->demandee(); }
  // For front ends that replace the reset of the flag at the start of ask() (see
  // changer_reinitialisation_annulation).
  void effacer_annulation() { cancel_->effacer(); }
  void marquer_annulation() { cancel_->demander(); }
  // The flag itself, for an agent that must share it (OptionsAgent::annulation).
  std::shared_ptr<support::Annulation> annulation() const { return cancel_; }
  // When set, ask() calls this instead of clearing the cancel flag, so that an interruption requested
  // just before the request starts is not lost. Returns the one it replaces. Between requests only.
  std::function<void()> changer_reinitialisation_annulation(std::function<void()> reinitialiser);

  std::shared_ptr<modele::Fournisseur> client() const;
  // The local server's provider and the cloud service's (the same one when a provider was given).
  std::shared_ptr<modele::Fournisseur> local_client() const;
  std::shared_ptr<modele::Fournisseur> cloud_client() const;
  // Selects the cloud or the local provider as the one in use.
  void set_client(bool cloud);
  bool cloud() const { return cloud_.load(); }
  // The identifier of the cloud turn of the request under way, or of one whose commit failed.
  std::optional<std::string> tour_id() const;
  const std::shared_ptr<mcp::McpManager>& mcp() const { return mcp_; }

  // The setters below are for the slash commands and the launcher, between requests: only the thread
  // running ask() reads these while a request runs (sub-agents read their parent's, see
  // sous_agents.hpp). The model goes with the requests that follow; the provider is chosen apart
  // (set_client).
  const std::string& modele() const { return model_; }
  void changer_modele(std::string nom) { model_ = std::move(nom); }
  const std::filesystem::path& workspace() const { return workspace_; }
  bool lecture_seule() const { return read_only_; }
  // The request, backend and network of the `run` tool and the shell verbs.
  const filesystem::operations::OptionsSandbox& options_sandbox() const { return options_sandbox_; }
  const modele::Tools& outils() const { return tools_; }
  long tours_max() const { return max_rounds_; }
  long budget_contexte() const { return context_char_budget_; }
  long budget_ask() const { return ask_char_budget_; }
  const Rappels& rappels() const { return rappels_; }
  void changer_rappels(Rappels rappels) { rappels_ = std::move(rappels); }
  // Message 0 is the system prompt, with the state block of the last request once one has run.
  const std::vector<Json>& historique() const { return history_; }
  // Survives from one request to the next; the todo tools are bound to it.
  const Plan& plan() const { return plan_; }

  // Per-request state, cleared at the start of every request.
  struct EtatRequete {
    std::string demande;
    std::vector<std::string> modifies;
    std::string dernier_run;
    bool mutation = false;
    bool run_vert = false;
    bool dependance_manquante = false;
    std::vector<std::string> crees;
    std::vector<Signature> vus;
    int repetitions = 0;
  };
  const EtatRequete& etat() const { return etat_; }
  // Characters sent to the model with the last request.
  std::size_t chars_envoyes() const { return chars_envoyes_; }
  bool est_sous_agent() const { return est_sous_agent_; }

 private:
  struct Boucle;

  std::string boucle();
  bool reessayer(const std::exception& erreur, Boucle& boucle);
  std::optional<std::string> relance(const std::string& texte, Boucle& boucle);
  Json appeler_modele(bool avec_outils);
  std::string appel_final(std::string_view relance);
  std::vector<std::string> executer(const std::vector<Appel>& appels);
  // By position: the results of the batch's task calls when two or more ran in parallel.
  std::vector<std::optional<std::string>> taches_paralleles(const std::vector<Appel>& appels);
  // `parallele`: that call's result when it already ran in parallel.
  std::string resultat_outil(const std::string& nom, const Json& arguments,
                             std::optional<std::string> parallele);
  void repeter(const std::vector<Appel>& appels, const std::vector<std::string>& derniers);
  void publier_etat();
  std::string bloc_etat() const;
  void ajouter_utilisateur(std::string_view texte);
  void statut(const std::string& message) const;
  void verifier_annulation() const;
  // What a tool result changes in the per-request state.
  void noter_resultat(const std::string& nom, const std::string& resultat);
  void noter_ecriture(const std::string& nom, const std::string& resultat);
  // A failed command that lacks a program or module gets the install hint.
  std::string enrichir_run(std::string resultat, const Json& arguments);
  // Empties the scratch area (not for a sub-agent) and deletes the throwaway helpers it created.
  void nettoyer_ephemeres() noexcept;
  Json message_systeme() const;
  // A cloud turn around each top-level request (only while the cloud provider is in use).
  void ouvrir_tour();
  void clore_tour();
  void annuler_tour();
  // The current provider's turn accounting, if it has any, with the provider kept alive.
  std::pair<std::shared_ptr<modele::Fournisseur>, modele::ComptableTours*> comptable() const;

  std::string model_;
  std::filesystem::path workspace_;
  modele::Tools tools_;
  const long max_rounds_;
  const long context_char_budget_;
  const long ask_char_budget_;
  const bool read_only_;
  const filesystem::operations::OptionsSandbox options_sandbox_;
  const std::vector<std::string> outils_retires_;
  Rappels rappels_;
  std::function<void()> reinitialiser_annulation_;
  std::vector<Json> history_;
  Plan plan_;
  std::string host_;
  std::string system_;
  bool owns_client_;
  mutable std::mutex mutex_clients_;
  std::shared_ptr<modele::Fournisseur> local_client_;
  std::shared_ptr<modele::Fournisseur> cloud_client_;
  std::shared_ptr<modele::Fournisseur> client_;
  std::atomic<bool> cloud_{false};
  std::atomic<bool> tour_ouvert_{false};
  std::optional<std::string> tour_id_;  // guarded by mutex_clients_
  // Fixed for the agent's life: its tools hold it.
  std::shared_ptr<support::Annulation> cancel_;
  EtatRequete etat_;
  std::size_t chars_envoyes_ = 0;
  const bool est_sous_agent_;
  std::shared_ptr<mcp::McpManager> mcp_;
};

}  // namespace velquin::agent
