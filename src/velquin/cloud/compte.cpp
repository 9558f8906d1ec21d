#include "velquin/cloud/compte.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "velquin/cloud/client_cloud.hpp"
#include "velquin/cloud/service_cloud.hpp"
#include "velquin/reglages/environnement.hpp"
#include "velquin/support/assainir.hpp"
#include "velquin/support/politique_adresse.hpp"
#include "velquin/support/processus.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cloud {

namespace {

using namespace std::chrono_literals;
using cloud::CloudError;
using support::Json;
namespace sc = cloud::service_cloud;

constexpr int ECHEC = 1;
constexpr long long INTERVALLE_DEFAUT = 2;
constexpr long long EXPIRATION_DEFAUT = 600;

// A whole number, or `defaut` when absent, zero or not a whole number; at least 1.
long long secondes(const Json& objet, const char* cle, long long defaut) {
  long long valeur = 0;
  if (const auto trouve = objet.find(cle); trouve != objet.end() && trouve->is_number_integer())
    valeur = trouve->get<long long>();
  if (valeur == 0) valeur = defaut;
  return std::max(1LL, valeur);
}

// A field of the service's answer, shown on one line of its own. Whatever the service sends is
// cleaned even when the output is a file: an address or an e-mail never legitimately holds a control
// character, and a terminal may read that file later.
std::string ligne_du_service(std::string_view texte) {
  std::string ligne = support::assainir(texte);
  for (char& c : ligne) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return ligne;
}

std::string email_de(const Json& corps) {
  const auto utilisateur = corps.find("user");
  return utilisateur != corps.end() && utilisateur->is_object() ? support::texte_champ(*utilisateur, "email")
                                                                : std::string();
}

// Detached from this process (its own session, its streams on /dev/null, reaped at once), so that
// a browser that stays open holds nothing of ours. A missing opener is not an error.
void ouvrir_navigateur(const std::string& adresse) {
  const auto ouvreur = support::chercher_programme("xdg-open");
  if (!ouvreur) return;
  // Built before the fork: the child of a threaded process may only make async-signal-safe calls,
  // since another thread may hold the allocator's lock at that moment.
  const std::string programme = ouvreur->string();
  char* const argv[] = {const_cast<char*>(programme.c_str()), const_cast<char*>(adresse.c_str()), nullptr};
  const pid_t enfant = ::fork();
  if (enfant < 0) return;
  if (enfant == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    const int nul = ::open("/dev/null", O_RDWR);
    for (int flux : {0, 1, 2}) ::dup2(nul, flux);
    ::execv(programme.c_str(), argv);
    ::_exit(127);
  }
  int etat = 0;
  while (::waitpid(enfant, &etat, 0) < 0 && errno == EINTR) {
  }
}

int echec(std::ostream& sortie, const std::string& message) {
  // Some messages quote what the service or the transport said.
  sortie << support::assainir(message) << "\n" << std::flush;
  return ECHEC;
}

// One poll of the device token; nothing while the answer is still "pending".
std::optional<int> sonder(std::ostream& sortie, const std::string& code) {
  cloud::ReponseCloud reponse;
  try {
    reponse = cloud::appel_cloud("POST", sc::CHEMIN_APPAREIL_JETON, Json{{"device_code", code}});
  } catch (const CloudError& erreur) {
    return echec(sortie, erreur.what());
  }
  if (!reponse.corps || !reponse.corps->is_object()) return echec(sortie, "Réponse de connexion inattendue.");
  const Json& corps = *reponse.corps;
  const std::string etat = support::texte_champ(corps, "status");
  if (reponse.status == 200 && etat == "pending") return std::nullopt;
  const std::string jeton = support::texte_champ(corps, "token");
  if (reponse.status != 200 || etat != "approved" || jeton.empty())
    return echec(sortie, "Autorisation refusée ou expirée.");
  const std::string email = email_de(corps);
  try {
    cloud::ecrire_session(Json{{"token", jeton}, {"email", email}, {"api_url", cloud::url_cloud()}});
  } catch (const std::exception& erreur) {
    return echec(sortie, std::string("Session impossible à enregistrer : ") + erreur.what());
  }
  sortie << "✓ Connexion réussie\n";
  if (!email.empty()) sortie << ligne_du_service(email) << "\n";
  sortie << std::flush;
  return 0;
}

}  // namespace

int connexion(std::ostream& sortie) {
  cloud::ReponseCloud reponse;
  try {
    reponse = cloud::appel_cloud("POST", sc::CHEMIN_APPAREIL, Json::object());
  } catch (const CloudError& erreur) {
    return echec(sortie, erreur.what());
  }
  if (reponse.status >= 400 || !reponse.corps || !reponse.corps->is_object())
    return echec(sortie, "Impossible d'ouvrir la connexion.");
  const Json& demande = *reponse.corps;
  const std::string code = support::texte_champ(demande, "device_code");
  const std::string adresse = support::texte_champ(demande, "verification_uri_complete");
  // The page the browser opens is held to the same rule as the service itself.
  if (code.empty() || !support::adresse_autorisee(adresse))
    return echec(sortie, "Réponse de connexion inattendue.");
  sortie << "Ouverture du navigateur pour autoriser Velquin.\n"
         << ligne_du_service(adresse) << "\n"
         << std::flush;
  ouvrir_navigateur(adresse);
  sortie << "En attente de validation…\n" << std::flush;
  const auto intervalle = std::chrono::seconds(secondes(demande, "interval", INTERVALLE_DEFAUT));
  const auto echeance = std::chrono::steady_clock::now() +
                        std::chrono::seconds(secondes(demande, "expires_in", EXPIRATION_DEFAUT));
  while (std::chrono::steady_clock::now() < echeance) {
    if (auto fin = sonder(sortie, code)) return *fin;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        intervalle,
        std::max<std::chrono::steady_clock::duration>(0s, echeance - std::chrono::steady_clock::now())));
  }
  return echec(sortie, "Délai dépassé. Relancez velquin login.");
}

int deconnecter(std::ostream& sortie) {
  if (const std::string jeton = cloud::jeton_cloud(); !jeton.empty()) {
    try {
      static_cast<void>(cloud::appel_cloud("POST", sc::CHEMIN_DECONNEXION, std::nullopt, jeton));
    } catch (const std::exception&) {
      // The local session goes whatever the service says.
    }
  }
  cloud::oublier_session();
  sortie << "Session fermée.\n" << std::flush;
  return 0;
}

int statut(std::ostream& sortie) {
  const std::string url = cloud::url_cloud();
  sortie << "Velquin " << reglages::version() << "\nAPI : " << ligne_du_service(url) << "\n";
  const std::string jeton = cloud::jeton_cloud();
  if (jeton.empty()) {
    sortie << "Session : non connecté\nCommande : velquin login\n" << std::flush;
    return 0;
  }
  // A refused address is no passing outage: said as it is, and nothing is sent.
  try {
    cloud::verifier_adresse(url);
  } catch (const CloudError& erreur) {
    return echec(sortie, erreur.what());
  }
  const std::string enregistre = ligne_du_service(support::texte_champ(cloud::lire_session(), "email"));
  cloud::ReponseCloud reponse;
  try {
    reponse = cloud::appel_cloud("GET", sc::CHEMIN_MOI, std::nullopt, jeton, {.base_url = url});
  } catch (const CloudError&) {
    if (!enregistre.empty()) sortie << "Session : " << enregistre << "\n";
    sortie << "API momentanément injoignable. La session locale est conservée.\n" << std::flush;
    return 0;
  }
  if (reponse.status == 200 && reponse.corps && reponse.corps->is_object()) {
    std::string email = ligne_du_service(email_de(*reponse.corps));
    if (email.empty()) email = enregistre;
    sortie << "Session : " << (email.empty() ? "connecté" : email) << "\n";
  } else if (reponse.status == 401) {
    sortie << "Session expirée. Relancez velquin login.\n";
  } else {
    sortie << (enregistre.empty() ? "Session enregistrée." : "Session : " + enregistre) << "\n";
  }
  sortie << std::flush;
  return 0;
}

}  // namespace velquin::cloud
