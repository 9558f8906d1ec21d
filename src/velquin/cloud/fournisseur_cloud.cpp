/*
 * Sends a conversation to the cloud service, rebuilds one reply from the event stream that comes
 * back, and settles each user request as a turn. chat() posts the request, LecteurChat gathers the
 * events piece by piece, and reponse_du_flux() turns what was gathered into a reply or a
 * CloudError. A turn runs from ouvrir_tour(), through the chats that quote its id, to clore_tour()
 * or annuler_tour(). The current turn id is shared between threads: it is read and changed under
 * the mutex, which is released before any network call.
 */
#include "velquin/cloud/fournisseur_cloud.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <utility>

#include "velquin/cloud/service_cloud.hpp"
#include "velquin/reglages/constantes.hpp"
#include "velquin/support/flux_evenements.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cloud {

namespace {

using namespace std::chrono_literals;
namespace sc = service_cloud;

constexpr double DELAI_DEFAUT = 180.0;
constexpr auto DELAI_LISTE_CLOUD = 8s;
constexpr auto DELAI_COMMIT = 30s;
constexpr auto DELAI_ABORT = 15s;
// Attempts in all, the first included, made back to back without a pause. It must stay at least 1,
// since commit() ends by throwing the error of the last attempt.
constexpr int ESSAIS_COMMIT = 3;
// One event may carry a whole file; beyond this it is dropped as malformed.
constexpr std::size_t EVENEMENT_MAX = 16u << 20;
constexpr std::size_t EXTRAIT_ERREUR_MAX = 500;
constexpr std::size_t CORPS_ERREUR_MAX = 1u << 20;

// Rounds up so that a tiny positive timeout does not become 0 ms: 0.0004 s is 0.4 ms and gives 1
// ms.
std::chrono::milliseconds en_ms(double secondes) {
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(secondes * 1000.0)));
}

// Raised before any request is made, with the code and status of a refused session, so a caller
// can handle both cases alike.
CloudError sans_session() {
  return CloudError("Velquin Cloud demande une session. velquin login\nLe mode local reste disponible.",
                    std::string(sc::codes::AUTH_REQUIRED), 401);
}

// An error body of the chat: empty counts as {}, and text that is not JSON as its message.
Json corps_erreur(const std::string& brut) {
  // Repaired before parsing: chat() keeps a bounded start of the body, which may end in the middle
  // of a character.
  const std::string texte = support::reparer_utf8(brut);
  if (support::est_blanc(texte)) return Json::object();
  if (auto json = support::lire_json(texte)) return std::move(*json);
  return Json{{"message", support::premiers(texte, EXTRAIT_ERREUR_MAX)}};
}

}  // namespace

double delai_cloud_defaut() {
  // Read with the other numeric settings, so that a value that is not a number is said once, alike.
  const long secondes = reglages::constantes().CLOUD_TIMEOUT;
  return secondes > 0 ? static_cast<double>(secondes) : DELAI_DEFAUT;
}

std::string nouvel_uuid() {
  // Four draws fill the sixteen bytes, each giving four of them, lowest byte first.
  std::random_device source;
  std::array<unsigned char, 16> octets{};
  for (std::size_t i = 0; i < octets.size(); i += 4) {
    const auto mot = source();
    for (std::size_t j = 0; j < 4; ++j) octets[i + j] = static_cast<unsigned char>(mot >> (8 * j));
  }
  // The high half of byte 6 carries the version: 0xA7 becomes 0x47.
  octets[6] = static_cast<unsigned char>((octets[6] & 0x0F) | 0x40);
  // The top two bits of byte 8 become 10, the standard variant: 0xFF becomes 0xBF, so that digit
  // is 8, 9, a or b.
  octets[8] = static_cast<unsigned char>((octets[8] & 0x3F) | 0x80);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string texte;
  for (std::size_t i = 0; i < octets.size(); ++i) {
    // A dash before bytes 4, 6, 8 and 10 gives groups of 8-4-4-4-12 digits, 36 characters with the
    // dashes.
    if (i == 4 || i == 6 || i == 8 || i == 10) texte += '-';
    texte += HEX[octets[i] >> 4];
    texte += HEX[octets[i] & 0x0F];
  }
  return texte;
}

namespace detail {

// The callback of `lecteur` captures `this`, so a state must stay at its address; LecteurChat
// keeps it behind a pointer and cannot be copied.
struct LecteurChat::Etat {
  explicit Etat(std::size_t maximum) : contenu_max(maximum) {}

  LectureFlux lecture;
  // The text contents as they came, joined once the stream has ended: one string grown event after
  // event would copy an answer of megabytes each time it doubles, into fresh pages each time.
  std::vector<std::string> contenus;
  std::size_t taille_contenus = 0;
  std::size_t taille_appels = 0;  // what the deltas' tool calls were read from
  const std::size_t contenu_max;
  support::LecteurEvenements lecteur{[this](support::Evenement&& evenement) { return noter(evenement); },
                                     EVENEMENT_MAX};

  // False means the stream is to be given up, with the reason left in `lecture`. Events of other
  // names are passed over.
  bool noter(const support::Evenement& evenement) {
    if (evenement.nom != sc::EVENEMENT_DELTA && evenement.nom != sc::EVENEMENT_FIN &&
        evenement.nom != sc::EVENEMENT_ERREUR)
      return true;
    // Malformed data stands for an empty object rather than failing the stream; data nested too deep
    // fails it, since an answer silently left empty would hide what went wrong.
    auto donnees = support::analyser_json(support::reparer_utf8(evenement.donnees));
    if (donnees.trop_imbrique) {
      lecture.trop_imbrique = true;
      return false;
    }
    // A "done" with malformed data therefore still sets `fin`, to {}, and the reply falls back on
    // the deltas. JSON that is valid but not an object is ignored just below.
    Json objet = donnees.valeur ? std::move(*donnees.valeur) : Json::object();
    if (!objet.is_object()) return true;
    if (evenement.nom == sc::EVENEMENT_FIN) {
      lecture.fin = objet;
    } else if (evenement.nom == sc::EVENEMENT_ERREUR) {
      lecture.erreur = objet;
    } else {
      return delta(objet, evenement.donnees.size());
    }
    return true;
  }

  // Tool calls are kept too, so they count against the same bound as the text: a delta that carries
  // some counts for its whole data (no decoded text is longer than the data it came in).
  bool delta(Json& objet, std::size_t taille_donnees) {
    const auto trouve = objet.find("content");
    // A string is moved out of the event to spare a copy; its size is taken next, before the text
    // is moved again into `contenus`.
    std::string texte = trouve != objet.end() && trouve->is_string()
                            ? std::move(trouve->get_ref<std::string&>())
                            : support::texte_champ(objet, "content");
    const std::size_t taille_texte = texte.size();
    taille_contenus += taille_texte;
    if (!texte.empty()) contenus.push_back(std::move(texte));
    if (const auto appels = objet.find("tool_calls"); appels != objet.end() && appels->is_array()) {
      // With 1000 bytes of data holding 300 of text, 700 are added here, so the delta weighs 1000
      // in all. The min() keeps the unsigned subtraction from wrapping around.
      taille_appels += taille_donnees - std::min(taille_donnees, taille_texte);
      for (auto& appel : *appels) lecture.appels.push_back(std::move(appel));
    }
    // Tested after the delta is stored: a total equal to the bound passes, and the piece that
    // exceeds it is already held.
    if (taille_contenus + taille_appels > contenu_max) {
      lecture.trop_gros = true;
      return false;
    }
    return true;
  }
};

LecteurChat::LecteurChat(std::size_t contenu_max) : etat_(std::make_unique<Etat>(contenu_max)) {}
LecteurChat::~LecteurChat() = default;
bool LecteurChat::recevoir(std::string_view morceau) { return etat_->lecteur.recevoir(morceau); }
void LecteurChat::terminer() { etat_->lecteur.terminer(); }
// Moves the result out, so it is meant to be called once, after terminer().
LectureFlux LecteurChat::prendre() {
  Etat& etat = *etat_;
  // Sized once for the whole text, so the appends below do not reallocate.
  etat.lecture.contenu.reserve(etat.lecture.contenu.size() + etat.taille_contenus);
  for (const std::string& contenu : etat.contenus) etat.lecture.contenu += contenu;
  etat.contenus.clear();
  etat.taille_contenus = 0;
  return std::move(etat.lecture);
}

// Giving up comes first, then an error, then the reply. Text and tool calls are chosen separately:
// what the "done" message holds wins, and the deltas fill in what it leaves empty. Deltas "Bon"
// and "jour" with an empty final content give "Bonjour". A stream that ended with neither "done"
// nor an error still yields its deltas.
Json reponse_du_flux(LectureFlux lecture) {
  // The figure in the text is CONTENU_MAX written out, 64u << 20 bytes: change both together.
  if (lecture.trop_gros) throw CloudError("Réponse de Velquin Cloud démesurée (plus de 64 Mio), abandonnée.");
  if (lecture.trop_imbrique)
    throw CloudError("Réponse de Velquin Cloud illisible : " + std::string(support::JSON_TROP_IMBRIQUE) +
                     ".");
  // A "done" outweighs an error event, whichever of the two came first.
  if (lecture.erreur && !lecture.fin) {
    std::string message = support::texte_champ(*lecture.erreur, "message");
    std::string code = support::texte_champ(*lecture.erreur, "error");
    throw CloudError(message.empty() ? "Erreur Cloud" : message, code.empty() ? "cloud_error" : code);
  }
  Json message = Json::object();
  if (lecture.fin) {
    const auto trouve = lecture.fin->find("message");
    if (trouve != lecture.fin->end() && trouve->is_object()) message = *trouve;
  }
  std::string contenu = support::texte_champ(message, "content");
  if (contenu.empty()) contenu = std::move(lecture.contenu);
  Json reponse = {{"role", "assistant"}, {"content", std::move(contenu)}};
  if (const auto appels = message.find("tool_calls");
      appels != message.end() && appels->is_array() && !appels->empty()) {
    reponse["tool_calls"] = *appels;
  } else if (!lecture.appels.empty()) {
    reponse["tool_calls"] = std::move(lecture.appels);
  }
  return Json{{"message", std::move(reponse)}};
}

}  // namespace detail

// Trailing slashes are removed because each path appended later starts with one. A timeout that is
// absent, zero or negative takes the default.
VelquinCloudProvider::VelquinCloudProvider(Options options)
    : base_url_(options.base_url ? *options.base_url : url_cloud()),
      token_(std::move(options.token)),
      timeout_(options.timeout && *options.timeout > 0 ? *options.timeout : delai_cloud_defaut()) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

// A token given in the options wins even when empty: it then counts as no session and nothing is
// looked up.
std::string VelquinCloudProvider::jeton() const { return token_ ? *token_ : jeton_cloud(); }

std::optional<std::string> VelquinCloudProvider::tour_courant() const {
  std::lock_guard verrou(mutex_);
  return tour_;
}

Json VelquinCloudProvider::chat(const std::string& model, const Json& messages,
                                const std::vector<modele::Outil>& tools) {
  const std::string jeton_session = jeton();
  if (jeton_session.empty()) throw sans_session();
  // Checked before the request that carries the token is built.
  verifier_adresse(base_url_);
  Json corps = {{"model", model}, {"messages", messages}, {"stream", true}};
  // Outside a turn the field is left out altogether.
  if (auto tour = tour_courant()) corps["turn_id"] = *tour;
  if (!tools.empty()) {
    Json schemas = Json::array();
    for (const auto& outil : tools) schemas.push_back(modele::schema_outil(outil));
    corps["tools"] = std::move(schemas);
  }
  detail::LecteurChat lecteur;
  // The start of the body, for an error status: the reader meanwhile finds no event in it.
  std::string debut;
  support::OptionsRequete options;
  options.entetes = {{"Authorization", std::string(sc::PREFIXE_AUTORISATION) + jeton_session},
                     {"Content-Type", std::string(sc::TYPE_JSON)},
                     {"Accept", std::string(sc::TYPE_FLUX)}};
  // The timeout can only shorten the connection delay, not lengthen it.
  options.delai_connexion = std::min(options.delai_connexion, en_ms(timeout_));
  // Bounds the silence between pieces, not the whole answer: a long reply may last well beyond the
  // timeout as long as data keeps coming.
  options.delai_inactivite = en_ms(timeout_);
  options.morceaux = [&](std::string_view morceau) {
    // Takes only the room left: with 10 bytes free, a piece of 50 adds its first 10.
    if (debut.size() < CORPS_ERREUR_MAX) debut.append(morceau.substr(0, CORPS_ERREUR_MAX - debut.size()));
    return lecteur.recevoir(morceau);
  };
  support::ReponseHttp reponse;
  try {
    // Invalid UTF-8 in the conversation is replaced, since a strict dump would throw and lose the
    // whole request.
    reponse = http_.envoyer("POST", base_url_ + std::string(sc::CHEMIN_CHAT),
                            corps.dump(-1, ' ', false, Json::error_handler_t::replace), options);
  } catch (const support::ErreurHttp& erreur) {
    // Kept apart from the network failures, so that a call the user stopped is not reported as a
    // service out of reach.
    if (erreur.genre() == support::EchecHttp::annule) throw CloudError("appel au modèle annulé");
    throw erreur_injoignable(erreur);
  }
  // The status is judged before the reader's result: an error body is not an event stream and
  // would otherwise pass for an empty reply.
  if (reponse.statut >= 400) throw erreur_de_reponse(reponse.statut, corps_erreur(debut));
  lecteur.terminer();
  return detail::reponse_du_flux(lecteur.prendre());
}

// Without a session the public catalogue is asked instead. An entry may be a bare name, taken as
// {"model": name, "upgrade": false}, or an object named by "model", else by "id"; one without a
// name is skipped.
Json VelquinCloudProvider::list() {
  Json modeles = Json::array();
  try {
    const std::string jeton_session = jeton();
    const auto reponse =
        appel_cloud("GET", jeton_session.empty() ? sc::CHEMIN_MODELES_PUBLICS : sc::CHEMIN_MODELES,
                    std::nullopt, jeton_session, {.base_url = base_url_, .delai = DELAI_LISTE_CLOUD});
    if (reponse.status >= 400 || !reponse.corps || !reponse.corps->is_object())
      return Json{{"models", modeles}};
    const auto liste = reponse.corps->find("models");
    if (liste == reponse.corps->end() || !liste->is_array()) return Json{{"models", modeles}};
    for (const auto& entree : *liste) {
      if (entree.is_string()) {
        modeles.push_back(Json{{"model", entree.get<std::string>()}, {"upgrade", false}});
      } else if (entree.is_object()) {
        std::string nom = support::texte_champ(entree, "model");
        if (nom.empty()) nom = support::texte_champ(entree, "id");
        const auto upgrade = entree.find("upgrade");
        if (!nom.empty())
          modeles.push_back(
              Json{{"model", nom}, {"upgrade", upgrade != entree.end() && support::vrai_json(*upgrade)}});
      }
    }
  } catch (const CloudError&) {
    // A catalogue that cannot be read lists nothing: the local models still show.
  }
  return Json{{"models", modeles}};
}

void VelquinCloudProvider::close() { http_.fermer(); }

// Any failure is tried again, a refusal by the service as much as a network error, with the same
// token and turn id each time.
void VelquinCloudProvider::commit(const std::string& tour) const {
  const std::string jeton_session = jeton();
  std::optional<CloudError> derniere;
  for (int essai = 0; essai < ESSAIS_COMMIT; ++essai) {
    try {
      const auto reponse = appel_cloud("POST", sc::CHEMIN_TOUR_COMMIT, Json{{"turn_id", tour}}, jeton_session,
                                       {.base_url = base_url_, .delai = DELAI_COMMIT});
      if (reponse.status < 400) return;
      derniere = erreur_de_reponse(reponse.status, reponse.corps);
    } catch (const CloudError& erreur) {
      derniere = erreur;
    }
  }
  // Set at this point, since each pass either returned or stored its error.
  throw *derniere;
}

std::string VelquinCloudProvider::ouvrir_tour() {
  std::string nouveau = nouvel_uuid();
  std::optional<std::string> ancien;
  {
    std::lock_guard verrou(mutex_);
    // The new id is in place before the old turn is committed, so a chat started meanwhile already
    // quotes the new one.
    ancien = std::exchange(tour_, nouveau);
  }
  // A turn whose commit failed earlier is still owed: it goes first.
  if (ancien) {
    try {
      commit(*ancien);
    } catch (const std::exception&) {
      // A second failure drops it: the new turn does not wait on the old one.
    }
  }
  return nouveau;
}

// The id is cleared only after the commit succeeds: if it throws, the turn stays current and the
// next ouvrir_tour() tries it again.
void VelquinCloudProvider::clore_tour() {
  const auto tour = tour_courant();
  if (!tour) return;
  commit(*tour);
  std::lock_guard verrou(mutex_);
  // Compared again because the turn may have been cancelled or replaced while the commit ran
  // unlocked.
  if (tour_ == tour) tour_.reset();
}

// Without an id the current turn is cancelled. With one, only that turn is: if "B" is current and
// "A" is asked for, "A" is aborted and "B" stays.
void VelquinCloudProvider::annuler_tour(const std::optional<std::string>& demande) {
  std::optional<std::string> tour;
  {
    std::lock_guard verrou(mutex_);
    tour = demande ? demande : tour_;
    // Forgotten before the service is told, so the turn is no longer current even if the call
    // fails or no session exists.
    if (!demande || demande == tour_) tour_.reset();
  }
  if (!tour) return;
  try {
    const std::string jeton_session = jeton();
    if (jeton_session.empty()) return;
    static_cast<void>(appel_cloud("POST", sc::CHEMIN_TOUR_ABORT, Json{{"turn_id", *tour}}, jeton_session,
                                  {.base_url = base_url_, .delai = DELAI_ABORT}));
  } catch (const std::exception&) {
    // Cancelling tells the service; the request has already stopped here.
  }
}

std::shared_ptr<VelquinCloudProvider> client_cloud() { return std::make_shared<VelquinCloudProvider>(); }

}  // namespace velquin::cloud
