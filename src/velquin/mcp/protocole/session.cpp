#include "velquin/mcp/protocole/session.hpp"

#include <algorithm>
#include <utility>

namespace velquin::mcp::protocole {

namespace {

// A server that keeps giving the same cursor would page for ever.
constexpr int PAGES_MAX = 1000;
constexpr std::string_view CONNEXION_FERMEE = "connexion fermée";
constexpr std::string_view RAISON_ANNULATION = "requête annulée par l'utilisateur";
// How long a server has to show, after a cancellation, that it still reads its input; then how long
// it has to end once cut off before SIGKILL.
constexpr std::chrono::milliseconds GRACE_ANNULATION{500};
constexpr std::chrono::milliseconds COUPURE{500};

Json parametres_initialisation() {
  return Json{{"protocolVersion", std::string(VERSION_PROPOSEE)},
              {"capabilities", Json::object()},
              {"clientInfo", {{"name", "velquin"}, {"version", "1"}}}};
}

Json resultat_de(Json reponse) {
  if (reponse.contains("error")) throw ErreurMcp(texte_erreur(reponse["error"]));
  return std::move(reponse["result"]);
}

}  // namespace

SessionClient::SessionClient(std::unique_ptr<Transport> transport, Reacteur& reacteur)
    : transport_(std::move(transport)), reacteur_(reacteur) {
  transport_->recevoir_par([this](Json message) { recevoir(std::move(message)); });
  reacteur_.ajouter(transport_.get());
}

SessionClient::~SessionClient() { fermer(Horloge::now()); }

void SessionClient::commencer(Echeance limite) {
  initialisation_ = envoyer_requete("initialize", parametres_initialisation(), limite);
}

void SessionClient::terminer(Echeance limite) {
  if (!initialisation_) commencer(limite);
  const Json resultat = resultat_de(attendre(*initialisation_, limite));
  const std::string version = resultat.is_object() && resultat.contains("protocolVersion")
                                  ? support::texte_de(resultat["protocolVersion"])
                                  : "";
  if (std::ranges::find(VERSIONS_ACCEPTEES, version) == std::end(VERSIONS_ACCEPTEES))
    throw ErreurMcp("version du protocole non prise en charge : " + (version.empty() ? "absente" : version));
  version_ = version;
  infos_serveur_ = resultat.value("serverInfo", Json::object());
  transport_->fixer_version(version_);
  transport_->envoyer(notification("notifications/initialized"), limite, {});
}

std::vector<Json> SessionClient::lister_outils(Echeance limite) {
  std::vector<Json> outils;
  Json curseur;
  for (int page = 0; page < PAGES_MAX; ++page) {
    Json params = Json::object();
    if (!curseur.is_null()) params["cursor"] = curseur;
    Json resultat = demander("tools/list", std::move(params), limite);
    if (resultat.contains("tools") && resultat["tools"].is_array()) {
      for (auto& outil : resultat["tools"]) outils.push_back(std::move(outil));
    }
    std::string suite = support::chaine_champ(resultat, "nextCursor");
    if (suite.empty()) return outils;
    curseur = std::move(suite);
  }
  throw ErreurMcp("liste d'outils sans fin (plus de " + std::to_string(PAGES_MAX) + " pages)");
}

Json SessionClient::appeler_outil(const std::string& nom, const Json& arguments, Echeance limite,
                                  const Interruptions& interruptions) {
  return demander("tools/call", Json{{"name", nom}, {"arguments", arguments}}, limite, interruptions);
}

void SessionClient::annoncer_fin() {
  if (!ferme_) transport_->annoncer_fin();
}

void SessionClient::fermer(Echeance limite) { clore(limite, true); }

void SessionClient::clore(Echeance limite, bool poliment) {
  if (ferme_) return;
  ferme_ = true;
  reacteur_.retirer(transport_.get());
  if (poliment)
    transport_->fermer(limite);
  else
    transport_->couper(limite);
}

Json SessionClient::demander(std::string_view methode, Json params, Echeance limite,
                             const Interruptions& interruptions) {
  const long long id = envoyer_requete(methode, std::move(params), limite, interruptions);
  Json resultat = resultat_de(attendre(id, limite, interruptions));
  if (!resultat.is_object()) throw ErreurMcp("résultat invalide pour " + std::string(methode));
  return resultat;
}

long long SessionClient::envoyer_requete(std::string_view methode, Json params, Echeance limite,
                                         const Interruptions& interruptions) {
  if (auto raison = fin_attente(Echeance::max(), interruptions)) throw ErreurMcp(*raison);
  const long long id = prochain_id_++;
  // Before sending: an HTTP response arrives within the exchange itself.
  en_attente_.insert(id);
  try {
    transport_->envoyer(requete(id, methode, std::move(params)), limite, interruptions);
  } catch (const ErreurMcp& erreur) {
    renoncer(id, fin_attente(Echeance::max(), interruptions).value_or(erreur.what()), interruptions);
  }
  return id;
}

Json SessionClient::attendre(long long id, Echeance limite, const Interruptions& interruptions) {
  while (true) {
    if (auto trouvee = reponses_.extract(id)) {
      en_attente_.erase(id);
      return std::move(trouvee.mapped());
    }
    if (auto raison = fin_attente(limite, interruptions)) renoncer(id, *raison, interruptions);
    reacteur_.attendre(limite, interruptions.descripteurs());
  }
}

// Why a wait must end now, if it must; the closing of the connection comes before all else.
std::optional<std::string> SessionClient::fin_attente(Echeance limite,
                                                      const Interruptions& interruptions) const {
  if (ferme_ || interruptions.connexion_fermee()) return std::string(CONNEXION_FERMEE);
  if (transport_->termine()) return transport_->raison_fin();
  if (interruptions.requete_annulee()) return std::string(APPEL_ANNULE);
  if (Horloge::now() >= limite) return "délai dépassé";
  return std::nullopt;
}

void SessionClient::renoncer(long long id, const std::string& raison, const Interruptions& interruptions) {
  en_attente_.erase(id);
  reponses_.erase(id);
  if (raison == APPEL_ANNULE) abandonner(id, interruptions.connexion);
  throw ErreurMcp(raison);
}

// The server is told, so that it can stop the work. One that does not then answer a ping at once is
// not reading its input (it is stuck in the work, or will not stop): it is cut off rather than left
// with work whose result nobody will read.
void SessionClient::abandonner(long long id, const support::Annulation* fermeture) {
  // The user's cancellation stands for good: only the closing of the connection may end what follows.
  const Interruptions suite{.requete = nullptr, .connexion = fermeture};
  Json annonce = notification("notifications/cancelled");
  annonce["params"] = {{"requestId", id}, {"reason", RAISON_ANNULATION}};
  try {
    transport_->envoyer(annonce, Horloge::now() + GRACE_ANNULATION, suite);
  } catch (const ErreurMcp&) {
    // A server that cannot be told fails the ping below.
  }
  // A transport that does all its waiting in envoyer() (HTTP) has already aborted the request.
  if (transport_->descripteurs().empty() || repond_encore(suite)) return;
  clore(Horloge::now() + COUPURE, false);
}

// Any answer counts, an error included; the closing of the connection is not this server's fault.
bool SessionClient::repond_encore(const Interruptions& interruptions) {
  const Echeance limite = Horloge::now() + GRACE_ANNULATION;
  try {
    attendre(envoyer_requete("ping", Json::object(), limite, interruptions), limite, interruptions);
    return true;
  } catch (const ErreurMcp&) {
    return interruptions.demandee();
  }
}

void SessionClient::recevoir(Json message) {
  switch (genre(message)) {
    case Genre::reponse:
      // Only the ids still awaited: a stray or late response must not pile up.
      if (const Json& id = message["id"];
          id.is_number_integer() && en_attente_.contains(id.get<long long>())) {
        const long long numero = id.get<long long>();
        reponses_[numero] = std::move(message);
      }
      return;
    case Genre::requete: {
      Json reponse_serveur = message["method"] == "ping"
                                 ? reponse(message["id"], Json::object())
                                 : reponse_erreur(message["id"], METHODE_INCONNUE, "Method not found");
      // A failure to answer shows up as the server's own time-out, not as ours.
      try {
        transport_->envoyer(reponse_serveur, Horloge::now() + std::chrono::seconds(5), {});
      } catch (const ErreurMcp&) {
      }
      return;
    }
    case Genre::notification:
    case Genre::invalide:
      return;
  }
}

}  // namespace velquin::mcp::protocole
