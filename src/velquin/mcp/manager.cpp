/*
 * Keeps the connections to the configured MCP servers and routes tool calls to them. Each load
 * takes the old connections out under the mutex, closes them, connects the new ones on the loop's
 * thread, and publishes its result only if no later load has begun. Sessions are used on that
 * thread alone, while callers hold them through shared pointers. Most readers, tool calls and stop
 * wait until no load is running, so they see a whole published state. The mutex is released before
 * any work is sent to the loop.
 */
#include "velquin/mcp/manager.hpp"

#include <algorithm>
#include <utility>

#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/mcp/boucle.hpp"
#include "velquin/mcp/config.hpp"
#include "velquin/mcp/connexion.hpp"
#include "velquin/mcp/protocole/session.hpp"
#include "velquin/mcp/resultat.hpp"

namespace velquin::mcp {

using protocole::Echeance;
using protocole::ErreurMcp;
using protocole::Horloge;
using std::chrono::milliseconds;

// Touched only on the loop thread, but held by callers too: a call in flight keeps its connection.
// `fermeture` alone is requested from other threads: it ends at once a call in flight when the
// connection is about to be closed, so that the close does not wait behind it.
struct ConnexionMcp {
  std::string nom;
  std::unique_ptr<protocole::SessionClient> session;
  // Listed once, when the connection is made; a later change on the server shows after the next
  // load.
  std::vector<McpToolInfo> outils;
  support::Annulation fermeture;
};

// What a load needs and what it found, from its start under the lock to its publication.
struct ChargementMcp {
  // Compared with the manager's own counter in conclure, to tell whether a later load has begun
  // since.
  std::uint64_t generation = 0;
  std::optional<std::string> workspace;
  std::shared_ptr<BoucleMcp> boucle;  // the loop it connects on, once it has one
  Json config = Json::object();
  std::vector<McpServerStatus> statuts;
  std::vector<std::string> warnings;
  std::vector<std::shared_ptr<ConnexionMcp>> connexions;
};

namespace {

using Resultat = std::variant<std::shared_ptr<ConnexionMcp>, std::string>;

// One server on its way to a connection. A non-empty `echec` marks a failed start, and `session`
// may then be null.
struct Tentative {
  std::string nom;
  Json entree;
  std::unique_ptr<protocole::SessionClient> session;
  std::string echec;
};

McpToolInfo info_outil(const std::string& serveur, const Json& outil) {
  McpToolInfo info;
  info.server = serveur;
  info.name = outil.contains("name") ? support::texte_de(outil["name"]) : "";
  info.description = support::chaine_champ(outil, "description");
  // A schema that is not an object is left out, and the field keeps its default.
  if (const auto schema = outil.find("inputSchema"); schema != outil.end() && schema->is_object())
    info.input_schema = *schema;
  return info;
}

// Every server is started and sent its initialize before any answer is waited for, so that their
// start-up times overlap; the answers are then taken in configuration order.
std::vector<Resultat> connecter_tous(std::vector<Tentative> tentatives,
                                     const std::optional<std::string>& workspace, milliseconds delai,
                                     protocole::Reacteur& reacteur) {
  const Echeance limite = Horloge::now() + delai;
  for (auto& tentative : tentatives) {
    try {
      tentative.session =
          std::make_unique<protocole::SessionClient>(ouvrir_transport(tentative.entree, workspace), reacteur);
      tentative.session->commencer(limite);
    } catch (const std::exception& erreur) {
      tentative.echec = erreur.what();
    }
  }
  std::vector<Resultat> resultats;
  for (auto& tentative : tentatives) {
    if (!tentative.echec.empty()) {
      // The session is null when opening the transport failed, and set when the transport opened
      // but the initialize could not be sent.
      if (tentative.session) tentative.session->fermer(Horloge::now());
      // Failures get a result too: noter_resultats matches results to servers by position.
      resultats.emplace_back(tentative.echec);
      continue;
    }
    // Each server has its whole time from the common start, or more when the servers before it in
    // the order used it up: a hung one must not make the next one fail.
    const Echeance propre = std::max(limite, Horloge::now() + delai);
    // The handshake and the tool list share one deadline. With a delay of 30 s, a server whose
    // turn comes 25 s after the common start has until 55 s.
    try {
      tentative.session->terminer(propre);
      auto connexion = std::make_shared<ConnexionMcp>();
      connexion->nom = tentative.nom;
      for (const auto& outil : tentative.session->lister_outils(propre))
        connexion->outils.push_back(info_outil(tentative.nom, outil));
      // Moved only once the tools are listed, so that a failure before this point still finds the
      // session in `tentative` to close it.
      connexion->session = std::move(tentative.session);
      resultats.emplace_back(std::move(connexion));
    } catch (const std::exception& erreur) {
      tentative.session->fermer(Horloge::now());
      resultats.emplace_back(std::string(erreur.what()));
    }
  }
  return resultats;
}

// Drops null arguments at the top level only: {"a": 1, "b": null} becomes {"a": 1}, while a null
// inside a nested object stays. Anything that is not an object becomes {}.
Json sans_nuls(const Json& arguments) {
  Json propres = Json::object();
  if (!arguments.is_object()) return propres;
  for (const auto& [cle, valeur] : arguments.items()) {
    if (!valeur.is_null()) propres[cle] = valeur;
  }
  return propres;
}

// An empty path counts as no workspace, as in chemin_workspace.
std::optional<std::string> resoudre(const std::optional<std::string>& workspace) {
  if (!workspace || workspace->empty()) return std::nullopt;
  return filesystem::operations::resolve(*workspace).string();
}

// The status of every configured server; the attempts for the enabled ones the user let start.
std::vector<Tentative> preparer(const ConfigChargee& lue, std::vector<McpServerStatus>& statuts) {
  std::vector<Tentative> tentatives;
  for (const auto& [nom, entree] : lue.serveurs.items()) {
    // Every server starts out as disabled; the state of an enabled one is replaced below or in
    // noter_resultats.
    McpServerStatus statut{.name = nom,
                           .enabled = serveur_active(entree),
                           .state = EtatServeur::desactive,
                           .transport = transport_de(entree),
                           .tools = 0,
                           .error = {}};
    if (std::ranges::find(lue.en_attente, nom) != lue.en_attente.end()) {
      statut.state = EtatServeur::en_attente;
      // charger_config names a server as pending only when it also sets `fichier_workspace`, so
      // the path is there to read.
      statut.error =
          "en attente d'approbation : vérifiez " + lue.fichier_workspace->string() + " puis tapez /mcp trust";
    } else if (statut.enabled) {
      tentatives.push_back({.nom = nom, .entree = entree, .session = nullptr, .echec = {}});
    }
    statuts.push_back(std::move(statut));
  }
  return tentatives;
}

// The results of the attempts, taken in configuration order, into the states; each server left
// pending or failed adds its warning.
void noter_resultats(std::vector<Resultat> resultats, ChargementMcp& chargement) {
  // Advances only for servers that preparer made an attempt for, so the tests below must skip
  // exactly those it skipped. With A pending, B disabled and C enabled, C takes resultats[0].
  std::size_t suivant = 0;
  for (auto& statut : chargement.statuts) {
    if (statut.state == EtatServeur::en_attente) {
      chargement.warnings.push_back("MCP « " + statut.name + " » : " + statut.error);
      continue;
    }
    if (!statut.enabled) continue;
    auto& resultat = resultats[suivant++];
    if (auto* connexion = std::get_if<std::shared_ptr<ConnexionMcp>>(&resultat)) {
      statut.state = EtatServeur::connecte;
      statut.tools = static_cast<int>((*connexion)->outils.size());
      chargement.connexions.push_back(std::move(*connexion));
    } else {
      statut.state = EtatServeur::erreur;
      statut.error = std::get<std::string>(resultat);
      chargement.warnings.push_back("MCP « " + statut.name + " » : " + statut.error);
    }
  }
}

}  // namespace

std::string_view texte_etat(EtatServeur etat) {
  switch (etat) {
    case EtatServeur::connecte:
      return "connected";
    case EtatServeur::desactive:
      return "disabled";
    case EtatServeur::erreur:
      return "error";
    case EtatServeur::en_attente:
      // Leaves the switch for the final return, which also gives the function a value for a number
      // outside the enumeration.
      break;
  }
  return "pending";
}

// The result cannot be split back into its parts: server "a" with tool "b_c" and server "a_b" with
// tool "c" both give "mcp_a_b_c". That is why call_qualified compares whole names.
std::string McpToolInfo::qualified() const {
  return "mcp_" + normaliser_nom(server) + "_" + normaliser_nom(name);
}

McpManager::McpManager(DelaisMcp delais) : delais_(delais) {}

McpManager::~McpManager() { stop(); }

// Replaces the workspace even when none is given, which then clears it; reload keeps the current
// one in that case.
std::vector<std::string> McpManager::start(const std::optional<std::string>& workspace) {
  return charger(workspace, true);
}

// Waits for running loads first, so that none can publish connections after they have been taken
// out here. A later start creates a new loop.
void McpManager::stop() {
  std::vector<std::shared_ptr<ConnexionMcp>> connexions;
  std::shared_ptr<BoucleMcp> boucle;
  {
    const auto verrou = apres_chargements();
    connexions = std::exchange(connexions_, {});
    statuts_.clear();
    boucle = std::exchange(boucle_, nullptr);
  }
  if (!boucle) return;
  // The sessions close on the loop, so this has to come before the loop is stopped.
  fermer(connexions, boucle);
  boucle->arreter(delais_.arret);
}

// Returns with the mutex held, so no load can begin until the caller lets go of it. Must not be
// called from within a load, which would wait for its own end.
std::unique_lock<std::mutex> McpManager::apres_chargements() const {
  std::unique_lock verrou(mutex_);
  fin_chargement_.wait(verrou, [this] { return chargements_ == 0; });
  return verrou;
}

// Without a value the current workspace stays and its files are read again; an empty string clears
// it.
std::vector<std::string> McpManager::reload(const std::optional<std::string>& workspace) {
  return charger(workspace, workspace.has_value());
}

std::vector<std::string> McpManager::set_workspace(const std::string& workspace) { return reload(workspace); }

// Does not wait for loads: charger sets the new workspace at the start, so it shows here before
// its servers are connected.
std::optional<std::string> McpManager::workspace() const {
  std::lock_guard verrou(mutex_);
  return workspace_;
}

// Does not wait either, and during a load gives the warnings published before it.
std::vector<std::string> McpManager::warnings() const {
  std::lock_guard verrou(mutex_);
  return warnings_;
}

Json McpManager::config() const {
  const auto verrou = apres_chargements();
  return config_;
}

std::vector<McpServerStatus> McpManager::statuses() const {
  const auto verrou = apres_chargements();
  return statuts_;
}

// An empty `server` selects the tools of every connection, in configuration order.
std::vector<McpToolInfo> McpManager::tools(const std::string& server) const {
  const auto verrou = apres_chargements();
  std::vector<McpToolInfo> outils;
  for (const auto& connexion : connexions_) {
    if (server.empty() || connexion->nom == server)
      outils.insert(outils.end(), connexion->outils.begin(), connexion->outils.end());
  }
  return outils;
}

// What the last published load connected is closed before this one connects its own.
std::vector<std::string> McpManager::charger(const std::optional<std::string>& workspace, bool remplacer) {
  // Done before taking the mutex, which then covers only the exchange of shared state.
  const std::optional<std::string> resolu = remplacer ? resoudre(workspace) : std::nullopt;
  ChargementMcp chargement;
  std::vector<std::shared_ptr<ConnexionMcp>> anciennes;
  {
    std::lock_guard verrou(mutex_);
    if (remplacer) workspace_ = resolu;
    // Makes every load still running out of date: if load 1 ends after load 2 has begun, conclure
    // finds 1 against 2 and does not publish it.
    chargement.generation = ++generation_;
    chargement.workspace = workspace_;
    chargement.boucle = boucle_;
    // Taken out at once, so that no other load closes them as well.
    anciennes = std::exchange(connexions_, {});
    ++chargements_;
  }
  // Whichever way the load ends, stop() may go on once it has.
  struct FinChargement {
    explicit FinChargement(McpManager& m) : manager(m) {}
    FinChargement(const FinChargement&) = delete;
    FinChargement& operator=(const FinChargement&) = delete;
    ~FinChargement() {
      {
        // Waiters test the count under this mutex, so it changes under it too.
        std::lock_guard verrou(manager.mutex_);
        --manager.chargements_;
      }
      manager.fin_chargement_.notify_all();
    }
    McpManager& manager;
  } const fin(*this);
  fermer(anciennes, chargement.boucle);
  connecter(chargement);
  conclure(chargement);
  return std::move(chargement.warnings);
}

// An empty configuration starts neither the thread nor any process.
void McpManager::connecter(ChargementMcp& chargement) {
  ConfigChargee lue = charger_config(chargement.workspace);
  std::vector<Tentative> tentatives = preparer(lue, chargement.statuts);
  // Moved only now, because preparer reads the servers from `lue`.
  chargement.config = std::move(lue.serveurs);
  // Set before noter_resultats appends to the list, so the warnings about ignored files come
  // first.
  chargement.warnings = std::move(lue.avertissements);
  std::vector<Resultat> resultats;
  if (!tentatives.empty()) {
    {
      std::lock_guard verrou(mutex_);
      // Checked and created under the mutex, so that two loads running at once share a single
      // loop.
      if (!boucle_) boucle_ = std::make_shared<BoucleMcp>(delais_.demarrage);
      chargement.boucle = boucle_;
    }
    // Counted before the attempts are moved into the task: the time limit and the failure branch
    // both need the number.
    const auto nombre = static_cast<long>(tentatives.size());
    // Only the reference is taken here; the reactor is used on the loop's thread, which keeps it
    // alive even if this caller stops waiting.
    auto& reacteur = chargement.boucle->reacteur();
    try {
      // The attempts travel in a shared_ptr because std::function needs a copyable callable and
      // each attempt owns a unique_ptr. Servers are waited for in turn, each for up to one
      // connection delay, and one more is left for starting them: three servers allow four delays.
      resultats = chargement.boucle->executer<std::vector<Resultat>>(
          [tentatives = std::make_shared<std::vector<Tentative>>(std::move(tentatives)),
           ws = chargement.workspace, &reacteur, delai = delais_.connexion]() mutable {
            return connecter_tous(std::move(*tentatives), ws, delai, reacteur);
          },
          delais_.connexion * (nombre + 1));
    } catch (const ErreurMcp& erreur) {
      // One failure per attempt, all with the same text, so that noter_resultats still finds a
      // result for each.
      resultats.assign(static_cast<std::size_t>(nombre), std::string(erreur.what()));
    }
  }
  noter_resultats(std::move(resultats), chargement);
}

void McpManager::conclure(ChargementMcp& chargement) {
  {
    std::lock_guard verrou(mutex_);
    if (chargement.generation == generation_) {
      config_ = std::move(chargement.config);
      statuts_ = std::move(chargement.statuts);
      connexions_ = std::move(chargement.connexions);
      // Copied rather than moved, since charger still returns these warnings to its caller.
      warnings_ = chargement.warnings;
      return;
    }
  }
  // A later load has begun, so these connections were never published and nobody else would close
  // them.
  fermer(chargement.connexions, chargement.boucle);
}

void McpManager::fermer(const std::vector<std::shared_ptr<ConnexionMcp>>& connexions,
                        const std::shared_ptr<BoucleMcp>& boucle) const {
  if (connexions.empty() || !boucle) return;
  // Requested before the task is queued: the loop does one task at a time, and a call in flight
  // would otherwise hold up the close.
  for (const auto& connexion : connexions) connexion->fermeture.demander();
  const milliseconds delai = delais_.fermeture;
  try {
    boucle->executer<bool>(
        [connexions, delai] {
          const Echeance limite = Horloge::now() + delai;
          // All are told first, so that they stop together rather than one after another.
          for (const auto& connexion : connexions) connexion->session->annoncer_fin();
          for (const auto& connexion : connexions) connexion->session->fermer(limite);
          return true;
        },
        delai + milliseconds(1000));
  } catch (const ErreurMcp&) {
    // A server that will not go is killed by its session's own limits; nothing to add here.
  }
}

// Failures come back as an error object in the returned text, not as exceptions, whether the
// server is unknown, the time runs out or the call itself fails.
std::string McpManager::call_tool(const std::string& server, const std::string& tool, const Json& arguments,
                                  std::optional<milliseconds> timeout,
                                  std::shared_ptr<const support::Annulation> annulation) {
  std::shared_ptr<ConnexionMcp> connexion;
  std::shared_ptr<BoucleMcp> boucle;
  {
    const auto verrou = apres_chargements();
    const auto trouvee = std::ranges::find_if(connexions_, [&](const auto& c) { return c->nom == server; });
    if (trouvee == connexions_.end() || !boucle_) return objet_erreur("serveur MCP non connecté: " + server);
    // The copies keep connection and loop alive once the mutex is released, so a long call does
    // not block a reload or a stop.
    connexion = *trouvee;
    boucle = boucle_;
  }
  const milliseconds delai = timeout.value_or(delais_.appel);
  try {
    // The session's limit starts when the loop takes up the task, the caller's when it is queued.
    // The extra second lets the session report its own timeout first, unless the task waited
    // longer than that behind others.
    const Json resultat = boucle->executer<Json>(
        [connexion, tool, arguments = sans_nuls(arguments), delai, annulation = std::move(annulation)] {
          // The task owns `annulation` and `connexion`, so both pointers stay valid if the caller
          // has already given up. `requete` is null when the caller passed no cancellation.
          const protocole::Interruptions interruptions{.requete = annulation.get(),
                                                       .connexion = &connexion->fermeture};
          return connexion->session->appeler_outil(tool, arguments, Horloge::now() + delai, interruptions);
        },
        delai + milliseconds(1000));
    return resultat_en_texte(resultat);
  } catch (const std::exception& erreur) {
    return objet_erreur(erreur.what());
  }
}

std::string McpManager::call_qualified(const std::string& qualified, const Json& arguments) {
  // Searches a copy of the list, and call_tool looks the server up again, so a reload in between
  // is met with the new connections. If two tools share a qualified name, the first in
  // configuration order is called.
  for (const auto& outil : tools()) {
    if (outil.qualified() == qualified) return call_tool(outil.server, outil.name, arguments);
  }
  return objet_erreur("outil MCP inconnu: " + qualified);
}

}  // namespace velquin::mcp
