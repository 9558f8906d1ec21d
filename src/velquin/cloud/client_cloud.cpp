/*
 * Works out which address and token to use, keeps the session record, and turns one HTTP exchange
 * into a status with JSON or into a CloudError. A request takes its base from url_cloud unless the
 * caller names one, passes verifier_adresse, then goes to the transport; the caller supplies the
 * token. The record and the token live apart, ecrire_session splitting them between file and
 * vault. Both lookups may write as well, since they mend or migrate an old record on the way.
 * Nothing is cached between calls, so a changed environment or record shows at the next lookup.
 */
#include "velquin/cloud/client_cloud.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "velquin/cloud/coffre.hpp"
#include "velquin/cloud/service_cloud.hpp"
#include "velquin/support/fichiers_prives.hpp"
#include "velquin/support/http.hpp"
#include "velquin/support/politique_adresse.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cloud {

namespace {

// 16 MiB (16 × 1,048,576 bytes), set as the request's size limit in appel_cloud.
constexpr std::size_t TAILLE_MAX_REPONSE_CLOUD = 16u << 20;
constexpr std::size_t EXTRAIT_MAX = 500;

// Absent gives nullopt and blank gives an empty string; both callers treat the two alike and fall
// through to the next source.
std::optional<std::string> variable_rognee(const char* nom) {
  const char* valeur = std::getenv(nom);
  if (valeur == nullptr) return std::nullopt;
  return support::rogner(valeur);
}

// The transport's own text wins when it is not blank; the kind of failure only supplies the
// wording otherwise.
std::string raison_transport(const support::ErreurHttp& erreur) {
  std::string raison = erreur.what();
  if (!support::rogner(raison).empty()) return raison;
  switch (erreur.genre()) {
    case support::EchecHttp::connexion_refusee:
      return "connexion refusée";
    case support::EchecHttp::hote_inconnu:
      return "hôte inconnu";
    case support::EchecHttp::delai_depasse:
      return "délai dépassé";
    case support::EchecHttp::coupure:
      return "connexion coupée";
    case support::EchecHttp::annule:
      return "annulé";
    case support::EchecHttp::trop_gros:
      return "réponse trop lourde";
    case support::EchecHttp::autre:
      break;
  }
  return "erreur réseau";
}

}  // namespace

std::filesystem::path fichier_session() { return support::dossier_utilisateur() / "cloud-session.json"; }

Json lire_session() {
  const auto contenu = support::lire_fichier_prive(fichier_session());
  if (!contenu) return Json::object();
  // Repaired before parsing, because ill-formed UTF-8 would make the JSON parser reject the whole
  // record.
  auto objet = support::lire_objet(support::reparer_utf8(*contenu));
  return objet ? std::move(*objet) : Json::object();
}

// The file is replaced by what the argument holds, with no merge, so a caller changing one key
// must start from lire_session. Without a "token" key the vault is left alone; a session that is
// not an object writes {}.
void ecrire_session(const Json& session) {
  Json fichier = Json::object();
  std::string jeton;
  bool jeton_donne = false;
  if (session.is_object()) {
    for (const auto& [cle, valeur] : session.items()) {
      if (cle == "token") {
        jeton_donne = true;
        jeton = valeur.is_string() ? support::rogner(valeur.get<std::string>()) : std::string();
      } else {
        fichier[cle] = valeur;
      }
    }
  }
  // The vault would drop such a token without a word, leaving a login that looks done and is not.
  if (jeton_donne && !cloud::coffre::jeton_admissible(jeton)) throw std::invalid_argument(JETON_INADMISSIBLE);
  // The vault comes first: if it throws, the session file still has its former content.
  if (jeton_donne) cloud::coffre::enregistrer_jeton(jeton);
  support::ecrire_fichier_prive(fichier_session(),
                                fichier.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

// A token given by VELQUIN_CLOUD_TOKEN is out of reach here, and jeton_cloud goes on returning it.
void oublier_session() noexcept {
  cloud::coffre::effacer_jeton();
  support::supprimer_fichier_prive(fichier_session());
}

std::string url_cloud() {
  // Returned before the check for this machine below, so a local server can be used through the
  // variable.
  if (auto env = variable_rognee("VELQUIN_CLOUD_URL"); env && !env->empty())
    return support::sans_barres_finales(*env);
  Json session = lire_session();
  std::string enregistree =
      support::sans_barres_finales(support::rogner(support::texte_champ(session, "api_url")));
  if (enregistree.empty()) return std::string(URL_CLOUD_PUBLIQUE);
  const auto lue = support::lire_adresse(enregistree);
  // An address that cannot be parsed is returned as it is; appel_cloud submits it to
  // verifier_adresse before sending.
  if (!lue || !support::hote_de_cette_machine(lue->hote)) return enregistree;
  // A development address kept from a test session would send every later start to a dead port.
  session["api_url"] = std::string(URL_CLOUD_PUBLIQUE);
  try {
    ecrire_session(session);
  } catch (const std::exception&) {
    // The public address is used all the same; the record is mended at the next start.
  }
  return std::string(URL_CLOUD_PUBLIQUE);
}

std::string jeton_cloud() {
  if (auto env = variable_rognee("VELQUIN_CLOUD_TOKEN"); env && !env->empty()) return *env;
  if (std::string jeton = cloud::coffre::lire_jeton(); !jeton.empty()) return jeton;
  Json session = lire_session();
  std::string ancien = support::rogner(support::texte_champ(session, "token"));
  if (ancien.empty()) return {};
  try {
    cloud::coffre::enregistrer_jeton(ancien);
    // Removed before the rewrite, so that ecrire_session sees no token and does not store it a
    // second time.
    session.erase("token");
    ecrire_session(session);
  } catch (const std::exception&) {
    // Still usable for this call; the move is tried again at the next lookup.
  }
  return ancien;
}

CloudError erreur_injoignable(const support::ErreurHttp& erreur) {
  const std::string raison = raison_transport(erreur);
  return CloudError("Velquin Cloud est injoignable (" + raison + "). Le mode local reste disponible.",
                    "cloud_unreachable", 0);
}

void verifier_adresse(const std::string& url) {
  if (support::adresse_autorisee(url)) return;
  throw CloudError("Adresse Velquin Cloud refusée (" + url +
                       ") : HTTPS est exigé hors de cette machine. Le mode local reste disponible.",
                   "cloud_unreachable", 0);
}

ReponseCloud appel_cloud(const std::string& methode, std::string_view chemin,
                         const std::optional<Json>& envoi, const std::string& jeton,
                         const OptionsAppel& options) {
  const std::string base = support::sans_barres_finales(options.base_url ? *options.base_url : url_cloud());
  // Checked before the Authorization header is built, so a refused address receives neither the
  // request nor the token.
  verifier_adresse(base);
  support::OptionsRequete requete;
  requete.entetes = {{"Accept", std::string(cloud::service_cloud::TYPE_JSON)},
                     {"Content-Type", std::string(cloud::service_cloud::TYPE_JSON)}};
  if (!jeton.empty())
    requete.entetes.emplace_back("Authorization",
                                 std::string(cloud::service_cloud::PREFIXE_AUTORISATION) + jeton);
  // The caller's delay can shorten the connection delay, never lengthen it.
  requete.delai_connexion = std::min(requete.delai_connexion, options.delai);
  requete.delai_inactivite = options.delai;
  requete.taille_max = TAILLE_MAX_REPONSE_CLOUD;
  // With the replace handler, an invalid UTF-8 byte in a string becomes U+FFFD instead of making
  // dump throw.
  const std::string corps =
      envoi ? envoi->dump(-1, ' ', false, Json::error_handler_t::replace) : std::string();
  support::ReponseHttp reponse;
  try {
    const support::ClientHttp http;
    reponse = http.envoyer(methode, base + std::string(chemin), corps, requete);
  } catch (const support::ErreurHttp& erreur) {
    throw erreur_injoignable(erreur);
  }
  ReponseCloud resultat{reponse.statut, std::nullopt};
  const std::string texte = support::reparer_utf8(reponse.corps);
  // The status survives without a body, so callers must test corps before reading it.
  if (support::est_blanc(texte)) return resultat;
  // Text that is not JSON, such as a proxy's HTML page, is cut short and put under "message",
  // where erreur_de_reponse finds it.
  if (auto json = support::lire_json(texte))
    resultat.corps = std::move(*json);
  else
    resultat.corps = Json{{"message", support::premiers(texte, EXTRAIT_MAX)}};
  return resultat;
}

// A body that is absent or not an object counts as {}: status 502 without a body gives "Erreur
// Cloud (502)" and the code "cloud_error".
CloudError erreur_de_reponse(long status, const std::optional<Json>& corps) {
  Json objet = corps && corps->is_object() ? *corps : Json::object();
  // Only an object replaces the outer one; a "detail" that is plain text is passed over and the
  // top-level fields are read.
  if (const auto detail = objet.find("detail"); detail != objet.end() && detail->is_object()) objet = *detail;
  std::string message = support::texte_champ(objet, "message");
  if (message.empty()) message = "Erreur Cloud (" + std::to_string(status) + ")";
  std::string code = support::texte_champ(objet, "error");
  if (code.empty()) code = "cloud_error";
  return CloudError(message, code, static_cast<int>(status));
}

}  // namespace velquin::cloud
