#include "velquin/mcp/protocole/http_flux.hpp"

#include <poll.h>

#include <algorithm>
#include <utility>

#include "velquin/support/flux_evenements.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::mcp::protocole {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds RETRY_DEFAUT{1000};
constexpr milliseconds FERMETURE_MAX{2000};
constexpr std::size_t EXTRAIT_MAX = 200;

std::chrono::milliseconds reste(Echeance limite) {
  const auto ms = std::chrono::duration_cast<milliseconds>(limite - Horloge::now());
  if (ms.count() <= 0) throw ErreurMcp("délai dépassé");
  return ms;
}

bool est_id(const Json& message, const Json& attendu) {
  return !attendu.is_null() && genre(message) == Genre::reponse && message["id"] == attendu;
}

// The delay a server asked for before a stream is resumed, cut short by an interruption.
void patienter(milliseconds delai, const Interruptions& interruptions) {
  std::vector<pollfd> attentes;
  for (const int fd : interruptions.descripteurs()) attentes.push_back({fd, POLLIN, 0});
  poll(attentes.data(), attentes.size(), static_cast<int>(delai.count()));
  if (interruptions.demandee()) throw ErreurMcp("envoi interrompu");
}

}  // namespace

// One response body read as it arrives: a JSON document kept whole, or an event stream whose
// events are each read as a message handed over as soon as it is complete. The first bytes are
// kept apart to quote a refusal.
struct TransportHttp::Flux {
  enum class Forme { inconnue, json, evenements };

  Flux(const TransportHttp& proprietaire, Json id)
      : transport(proprietaire),
        attendu(std::move(id)),
        lecteur([this](support::Evenement&& evenement) { return distribuer(evenement); }) {}

  const TransportHttp& transport;
  Json attendu;
  Forme forme = Forme::inconnue;
  std::string tampon;  // the JSON document, or the start of the body until its form is known
  std::string debut;   // the body's first bytes, for an error message
  support::LecteurEvenements lecteur;
  bool trouve = false;

  bool recevoir(std::string_view morceau) {
    if (debut.size() < EXTRAIT_MAX * 4) debut += morceau.substr(0, EXTRAIT_MAX * 4 - debut.size());
    if (forme == Forme::json) {
      tampon += morceau;
      return true;
    }
    if (forme == Forme::inconnue) {
      tampon += morceau;
      const auto premier = tampon.find_first_not_of(" \t\r\n");
      if (premier == std::string::npos) return true;
      forme = tampon[premier] == '{' || tampon[premier] == '[' ? Forme::json : Forme::evenements;
      if (forme == Forme::json) return true;
      const std::string recu = std::exchange(tampon, {});
      return lecteur.recevoir(recu);
    }
    return lecteur.recevoir(morceau);
  }

  // An event without data (a priming event) only moves the resumption point.
  bool distribuer(const support::Evenement& evenement) {
    if (support::rogner(evenement.donnees).empty()) return true;
    if (auto message = lire_message(evenement.donnees)) livrer(std::move(*message));
    return !trouve;
  }

  void livrer(Json message) {
    if (message.is_array()) {
      for (auto& element : message) livrer(std::move(element));
      return;
    }
    if (est_id(message, attendu)) trouve = true;
    transport.remettre(std::move(message));
  }

  // At the end of the body: a JSON document is complete only now, and a stream's last event may
  // lack its closing blank line.
  void terminer() {
    if (forme == Forme::json) {
      if (auto message = lire_message(tampon)) livrer(std::move(*message));
      return;
    }
    if (!trouve) lecteur.terminer();
  }
};

TransportHttp::TransportHttp(std::string url, std::map<std::string, std::string> entetes)
    : url_(std::move(url)), entetes_(std::move(entetes)) {}

TransportHttp::~TransportHttp() { fermer(Horloge::now() + FERMETURE_MAX); }

support::OptionsRequete TransportHttp::options(Echeance limite, bool evenements,
                                               const Interruptions& interruptions) const {
  support::OptionsRequete options;
  options.delai_total = reste(limite);
  options.annulations = interruptions.annulations();
  options.delai_connexion = std::min(options.delai_connexion, options.delai_total);
  for (const auto& [nom, valeur] : entetes_) options.entetes.emplace_back(nom, valeur);
  if (evenements) {
    options.entetes.emplace_back("Accept", "text/event-stream");
  } else {
    options.entetes.emplace_back("Content-Type", "application/json");
    options.entetes.emplace_back("Accept", "application/json, text/event-stream");
  }
  if (!session_.empty()) options.entetes.emplace_back("Mcp-Session-Id", session_);
  if (!version_.empty()) options.entetes.emplace_back("MCP-Protocol-Version", version_);
  return options;
}

void TransportHttp::envoyer(const Json& message, Echeance limite, const Interruptions& interruptions) {
  if (termine_) throw ErreurMcp(raison_);
  Flux flux(*this, genre(message) == Genre::requete ? message["id"] : Json());
  auto opts = options(limite, false, interruptions);
  opts.morceaux = [&flux](std::string_view morceau) { return flux.recevoir(morceau); };
  support::ReponseHttp reponse;
  try {
    reponse = client_.envoyer("POST", url_, ecrire_message(message), opts);
  } catch (const support::ErreurHttp& erreur) {
    throw ErreurMcp(std::string("HTTP : ") + erreur.what());
  }
  if (reponse.statut == 404 || (reponse.statut == 400 && !session_.empty())) {
    termine_ = true;
    raison_ = "session MCP expirée (HTTP " + std::to_string(reponse.statut) + ")";
    throw ErreurMcp(raison_);
  }
  if (reponse.statut < 200 || reponse.statut > 299) {
    throw ErreurMcp("HTTP " + std::to_string(reponse.statut) + " : " +
                    support::premiers(support::reparer_utf8(support::rogner(flux.debut)), EXTRAIT_MAX));
  }
  if (const auto session = reponse.entete("mcp-session-id"); !session.empty()) session_ = session;
  flux.terminer();
  if (flux.attendu.is_null() || flux.trouve) return;
  if (flux.forme != Flux::Forme::evenements || flux.lecteur.dernier_id().empty())
    throw ErreurMcp("le serveur n'a pas envoyé de réponse");
  reprendre(flux, flux.attendu, limite, interruptions);
}

// The stream was closed before our response: it is asked again from the last event seen, after
// the delay the server asked for.
void TransportHttp::reprendre(Flux& flux, const Json& attendu, Echeance limite,
                              const Interruptions& interruptions) {
  std::string dernier_id = flux.lecteur.dernier_id();
  milliseconds retry = flux.lecteur.retry(RETRY_DEFAUT);
  for (bool trouve = false; !trouve;) {
    patienter(std::min(retry, reste(limite)), interruptions);
    Flux suite(*this, attendu);
    auto opts = options(limite, true, interruptions);
    opts.entetes.emplace_back("Last-Event-ID", dernier_id);
    opts.morceaux = [&suite](std::string_view morceau) { return suite.recevoir(morceau); };
    support::ReponseHttp reponse;
    try {
      reponse = client_.envoyer("GET", url_, "", opts);
    } catch (const support::ErreurHttp& erreur) {
      throw ErreurMcp(std::string("HTTP : ") + erreur.what());
    }
    if (reponse.statut != 200)
      throw ErreurMcp("reprise du flux refusée (HTTP " + std::to_string(reponse.statut) + ")");
    suite.terminer();
    trouve = suite.trouve;
    if (!suite.lecteur.dernier_id().empty()) dernier_id = suite.lecteur.dernier_id();
    retry = suite.lecteur.retry(retry);
  }
}

void TransportHttp::fermer(Echeance limite) {
  if (termine_ && session_.empty()) return;
  termine_ = true;
  if (raison_.empty()) raison_ = "connexion fermée";
  if (session_.empty()) return;
  try {
    auto opts = options(std::min(limite, Horloge::now() + FERMETURE_MAX), true, {});
    client_.envoyer("DELETE", url_, "", opts);
  } catch (const std::exception&) {
    // A server that is already gone has nothing left to end.
  }
  session_.clear();
}

}  // namespace velquin::mcp::protocole
