#include "velquin/mcp/protocole/session.hpp"

#include <algorithm>
#include <utility>

namespace velquin::mcp::protocole {

namespace {

// A server that keeps giving the same cursor would page for ever.
constexpr int PAGES_MAX = 1000;

Json parametres_initialisation() {
  return Json{{"protocolVersion", std::string(VERSION_PROPOSEE)},
              {"capabilities", Json::object()},
              {"clientInfo", {{"name", "velquin"}, {"version", "1"}}}};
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
  const Json resultat = attendre(*initialisation_, limite);
  const std::string version = resultat.is_object() && resultat.contains("protocolVersion")
                                  ? support::texte_de(resultat["protocolVersion"])
                                  : "";
  if (std::ranges::find(VERSIONS_ACCEPTEES, version) == std::end(VERSIONS_ACCEPTEES))
    throw ErreurMcp("version du protocole non prise en charge : " + (version.empty() ? "absente" : version));
  version_ = version;
  infos_serveur_ = resultat.value("serverInfo", Json::object());
  transport_->fixer_version(version_);
  transport_->envoyer(notification("notifications/initialized"), limite);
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
    const auto suite = resultat.find("nextCursor");
    if (suite == resultat.end() || !suite->is_string() || suite->get<std::string>().empty()) return outils;
    curseur = *suite;
  }
  throw ErreurMcp("liste d'outils sans fin (plus de " + std::to_string(PAGES_MAX) + " pages)");
}

Json SessionClient::appeler_outil(const std::string& nom, const Json& arguments, Echeance limite) {
  return demander("tools/call", Json{{"name", nom}, {"arguments", arguments}}, limite);
}

void SessionClient::annoncer_fin() {
  if (!ferme_) transport_->annoncer_fin();
}

void SessionClient::fermer(Echeance limite) {
  if (ferme_) return;
  ferme_ = true;
  reacteur_.retirer(transport_.get());
  transport_->fermer(limite);
}

Json SessionClient::demander(std::string_view methode, Json params, Echeance limite) {
  Json resultat = attendre(envoyer_requete(methode, std::move(params), limite), limite);
  if (!resultat.is_object()) throw ErreurMcp("résultat invalide pour " + std::string(methode));
  return resultat;
}

long long SessionClient::envoyer_requete(std::string_view methode, Json params, Echeance limite) {
  if (ferme_) throw ErreurMcp("connexion fermée");
  if (transport_->termine()) throw ErreurMcp(transport_->raison_fin());
  const long long id = prochain_id_++;
  transport_->envoyer(requete(id, methode, std::move(params)), limite);
  return id;
}

Json SessionClient::attendre(long long id, Echeance limite) {
  while (true) {
    if (auto trouvee = reponses_.extract(id)) {
      Json reponse = std::move(trouvee.mapped());
      if (reponse.contains("error")) throw ErreurMcp(texte_erreur(reponse["error"]));
      return std::move(reponse["result"]);
    }
    if (ferme_) throw ErreurMcp("connexion fermée");
    if (transport_->termine()) throw ErreurMcp(transport_->raison_fin());
    if (Horloge::now() >= limite) throw ErreurMcp("délai dépassé");
    reacteur_.attendre(limite);
  }
}

void SessionClient::recevoir(Json message) {
  switch (genre(message)) {
    case Genre::reponse:
      // Only ids this session gave out: a stray response must not pile up.
      if (const Json& id = message["id"]; id.is_number_integer() && id.get<long long>() < prochain_id_) {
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
        transport_->envoyer(reponse_serveur, Horloge::now() + std::chrono::seconds(5));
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
