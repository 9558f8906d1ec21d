#include "velquin/mcp/manager.hpp"

#include <algorithm>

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
  std::vector<McpToolInfo> outils;
  support::Annulation fermeture;
};

namespace {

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
  if (const auto schema = outil.find("inputSchema"); schema != outil.end() && schema->is_object())
    info.input_schema = *schema;
  return info;
}

// Every server is started and sent its initialize before any answer is waited for, so that their
// start-up times overlap; the answers are then taken in configuration order.
std::vector<std::variant<std::shared_ptr<ConnexionMcp>, std::string>> connecter_tous(
    std::vector<Tentative> tentatives, const std::optional<std::string>& workspace, milliseconds delai,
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
  std::vector<std::variant<std::shared_ptr<ConnexionMcp>, std::string>> resultats;
  for (auto& tentative : tentatives) {
    if (!tentative.echec.empty()) {
      if (tentative.session) tentative.session->fermer(Horloge::now());
      resultats.emplace_back(tentative.echec);
      continue;
    }
    // Each server has its whole time from the common start, or more when the servers before it in
    // the order used it up: a hung one must not make the next one fail.
    const Echeance propre = std::max(limite, Horloge::now() + delai);
    try {
      tentative.session->terminer(propre);
      auto connexion = std::make_shared<ConnexionMcp>();
      connexion->nom = tentative.nom;
      for (const auto& outil : tentative.session->lister_outils(propre))
        connexion->outils.push_back(info_outil(tentative.nom, outil));
      connexion->session = std::move(tentative.session);
      resultats.emplace_back(std::move(connexion));
    } catch (const std::exception& erreur) {
      tentative.session->fermer(Horloge::now());
      resultats.emplace_back(std::string(erreur.what()));
    }
  }
  return resultats;
}

Json sans_nuls(const Json& arguments) {
  Json propres = Json::object();
  if (!arguments.is_object()) return propres;
  for (const auto& [cle, valeur] : arguments.items()) {
    if (!valeur.is_null()) propres[cle] = valeur;
  }
  return propres;
}

}  // namespace

std::string McpToolInfo::qualified() const {
  return "mcp_" + normaliser_nom(server) + "_" + normaliser_nom(name);
}

McpManager::McpManager(DelaisMcp delais) : delais_(delais) {}

McpManager::~McpManager() { stop(); }

void McpManager::fixer_workspace(const std::optional<std::string>& workspace) {
  std::optional<std::string> resolu;
  if (workspace && !workspace->empty()) resolu = filesystem::operations::resolve(*workspace).string();
  std::lock_guard verrou(mutex_lecture_);
  workspace_ = resolu;
}

std::vector<std::string> McpManager::start(const std::optional<std::string>& workspace) {
  std::lock_guard verrou(mutex_);
  fixer_workspace(workspace);
  demarre_ = true;
  return charger();
}

void McpManager::stop() {
  std::lock_guard verrou(mutex_);
  if (!boucle_) {
    demarre_ = false;
    return;
  }
  fermer_connexions();
  boucle_->arreter(delais_.arret);
  boucle_.reset();
  demarre_ = false;
}

std::vector<std::string> McpManager::reload(const std::optional<std::string>& workspace) {
  std::lock_guard verrou(mutex_);
  if (workspace) fixer_workspace(workspace);
  if (!demarre_) return start(McpManager::workspace());
  return charger();
}

std::vector<std::string> McpManager::set_workspace(const std::string& workspace) { return reload(workspace); }

std::optional<std::string> McpManager::workspace() const {
  std::lock_guard verrou(mutex_lecture_);
  return workspace_;
}

std::vector<std::string> McpManager::warnings() const {
  std::lock_guard verrou(mutex_lecture_);
  return warnings_;
}

Json McpManager::config() const {
  std::lock_guard verrou(mutex_);
  return config_;
}

std::vector<McpServerStatus> McpManager::statuses() const {
  std::lock_guard verrou(mutex_);
  return statuts_;
}

std::vector<McpToolInfo> McpManager::tools(const std::string& server) const {
  std::lock_guard verrou(mutex_);
  std::vector<McpToolInfo> outils;
  for (const auto& connexion : connexions_) {
    if (server.empty() || connexion->nom == server)
      outils.insert(outils.end(), connexion->outils.begin(), connexion->outils.end());
  }
  return outils;
}

// An empty configuration starts neither the thread nor any process.
std::vector<std::string> McpManager::charger() {
  const auto ws = workspace();
  ConfigChargee chargee = charger_config(ws);
  Json& config = chargee.serveurs;
  fermer_connexions();
  std::vector<Tentative> tentatives;
  std::vector<McpServerStatus> statuts;
  std::vector<std::string> warnings = std::move(chargee.avertissements);
  for (const auto& [nom, entree] : config.items()) {
    McpServerStatus statut{.name = nom,
                           .enabled = serveur_active(entree),
                           .state = "disabled",
                           .transport = transport_de(entree),
                           .tools = 0,
                           .error = {}};
    if (std::ranges::find(chargee.en_attente, nom) != chargee.en_attente.end()) {
      statut.state = "pending";
      statut.error = "en attente d'approbation : vérifiez " + chargee.fichier_workspace->string() +
                     " puis tapez /mcp trust";
    } else if (statut.enabled) {
      tentatives.push_back({.nom = nom, .entree = entree, .session = nullptr, .echec = {}});
    }
    statuts.push_back(std::move(statut));
  }
  std::vector<std::variant<std::shared_ptr<ConnexionMcp>, std::string>> resultats;
  if (!tentatives.empty()) {
    if (!boucle_) boucle_ = std::make_shared<BoucleMcp>(delais_.demarrage);
    const auto nombre = static_cast<long>(tentatives.size());
    auto& reacteur = boucle_->reacteur();
    try {
      resultats = boucle_->executer<decltype(resultats)>(
          [tentatives = std::make_shared<std::vector<Tentative>>(std::move(tentatives)), ws, &reacteur,
           delai = delais_.connexion]() mutable {
            return connecter_tous(std::move(*tentatives), ws, delai, reacteur);
          },
          delais_.connexion * (nombre + 1));
    } catch (const ErreurMcp& erreur) {
      resultats.assign(static_cast<std::size_t>(nombre), std::string(erreur.what()));
    }
  }
  std::size_t suivant = 0;
  for (auto& statut : statuts) {
    if (statut.state == "pending") {
      warnings.push_back("MCP « " + statut.name + " » : " + statut.error);
      continue;
    }
    if (!statut.enabled) continue;
    auto& resultat = resultats[suivant++];
    if (auto* connexion = std::get_if<std::shared_ptr<ConnexionMcp>>(&resultat)) {
      statut.state = "connected";
      statut.tools = static_cast<int>((*connexion)->outils.size());
      connexions_.push_back(std::move(*connexion));
    } else {
      statut.state = "error";
      statut.error = std::get<std::string>(resultat);
      warnings.push_back("MCP « " + statut.name + " » : " + statut.error);
    }
  }
  config_ = std::move(config);
  statuts_ = std::move(statuts);
  std::lock_guard verrou(mutex_lecture_);
  warnings_ = warnings;
  return warnings;
}

void McpManager::fermer_connexions() {
  auto connexions = std::move(connexions_);
  connexions_.clear();
  statuts_.clear();
  if (connexions.empty() || !boucle_) return;
  for (const auto& connexion : connexions) connexion->fermeture.demander();
  const milliseconds delai = delais_.fermeture;
  try {
    boucle_->executer<bool>(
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

std::string McpManager::call_tool(const std::string& server, const std::string& tool, const Json& arguments,
                                  std::optional<milliseconds> timeout,
                                  std::shared_ptr<const support::Annulation> annulation) {
  std::shared_ptr<ConnexionMcp> connexion;
  std::shared_ptr<BoucleMcp> boucle;
  {
    std::lock_guard verrou(mutex_);
    const auto trouvee = std::ranges::find_if(connexions_, [&](const auto& c) { return c->nom == server; });
    if (trouvee == connexions_.end() || !boucle_) return objet_erreur("serveur MCP non connecté: " + server);
    connexion = *trouvee;
    boucle = boucle_;
  }
  const milliseconds delai = timeout.value_or(delais_.appel);
  try {
    const Json resultat = boucle->executer<Json>(
        [connexion, tool, arguments = sans_nuls(arguments), delai, annulation = std::move(annulation)] {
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
  for (const auto& outil : tools()) {
    if (outil.qualified() == qualified) return call_tool(outil.server, outil.name, arguments);
  }
  return objet_erreur("outil MCP inconnu: " + qualified);
}

}  // namespace velquin::mcp
