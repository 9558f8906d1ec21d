#include "velquin/support/http.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "velquin/support/ca_integrees.hpp"
#include "velquin/support/curl_dynamique.hpp"
#include "velquin/support/processus.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::support {

namespace {

constexpr char TEXTE_ANNULE[] = "requête annulée";

void verifier(CURLMcode code) {
  if (code != CURLM_OK) throw ErreurHttp(EchecHttp::autre, curl().multi_strerror(code));
}

// The libcurl handles a request runs on. Built without throwing so that the destructor always runs.
struct Poignees {
  CURLM* multi = curl().multi_init();
  CURL* easy = curl().easy_init();
  curl_slist* entetes = nullptr;
  char erreur[CURL_ERROR_SIZE] = {};

  Poignees() = default;
  Poignees(const Poignees&) = delete;
  Poignees& operator=(const Poignees&) = delete;
  ~Poignees() {
    curl().easy_cleanup(easy);
    curl().multi_cleanup(multi);
    curl().slist_free_all(entetes);
  }
};

// Handles kept from one request to the next. The multi handle holds the open connections, the TLS
// sessions and the loaded certificate store: a later request to the same server (a chat then the
// commit of its turn, a model listing then a chat) skips the connection and the TLS handshake. A
// set of handles serves one request at a time, whatever the thread.
class Reserve {
 public:
  std::unique_ptr<Poignees> prendre() {
    {
      std::lock_guard verrou(mutex_);
      if (!libres_.empty()) {
        auto p = std::move(libres_.back());
        libres_.pop_back();
        return p;
      }
    }
    return std::make_unique<Poignees>();
  }

  // Back once the request is over, with nothing left pointing into the finished call.
  void rendre(std::unique_ptr<Poignees> p) {
    curl().easy_reset(p->easy);
    curl().slist_free_all(p->entetes);
    p->entetes = nullptr;
    std::lock_guard verrou(mutex_);
    if (libres_.size() < GARDEES) libres_.push_back(std::move(p));
  }

 private:
  static constexpr std::size_t GARDEES = 4;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Poignees>> libres_;
};

// Never destroyed: a thread may still be finishing a request while the process exits, and the
// library these handles belong to is never unloaded either.
Reserve& reserve() {
  static auto* unique = new Reserve();
  return *unique;
}

// One request's hold on a set of handles, with its easy handle in the multi handle.
class Emprunt {
 public:
  Emprunt() : p_(reserve().prendre()) {}
  ~Emprunt() {
    if (ajoute_) curl().multi_remove_handle(p_->multi, p_->easy);
    if (p_->multi != nullptr && p_->easy != nullptr) reserve().rendre(std::move(p_));
  }
  Emprunt(const Emprunt&) = delete;
  Emprunt& operator=(const Emprunt&) = delete;

  Poignees& operator*() const { return *p_; }
  Poignees* operator->() const { return p_.get(); }
  void ajouter() {
    verifier(curl().multi_add_handle(p_->multi, p_->easy));
    ajoute_ = true;
  }

 private:
  std::unique_ptr<Poignees> p_;
  bool ajoute_ = false;
};

// Sockets are opened close-on-exec: a connection kept for a later request must not pass to the
// commands and servers this process starts meanwhile.
curl_socket_t ouvrir_socket(void* /*donnees*/, curlsocktype /*usage*/, curl_sockaddr* adresse) {
  return ::socket(adresse->family, adresse->socktype | SOCK_CLOEXEC, adresse->protocol);
}

struct Reception {
  std::string corps;
  std::size_t taille_max = 0;
  bool trop_gros = false;
  const std::function<bool(std::string_view)>* morceaux = nullptr;
  bool arrete = false;  // the caller had what it wanted
  std::vector<std::pair<std::string, std::string>> entetes;
  // The inactivity limit (0: none), with the moment bytes last moved either way and their count then.
  std::chrono::milliseconds inactivite{0};
  CURL* easy = nullptr;
  std::chrono::steady_clock::time_point derniere_activite{};
  curl_off_t octets_vus = -1;
  bool inactif = false;
};

// libcurl's progress callback, run at least once a second while a transfer lasts: it ends the
// transfer once no byte has moved for the inactivity limit. libcurl's own low-speed check averages
// the last five seconds and counts the request just sent, so a server that stayed silent held a
// 2 s limit for 8 s. The clock starts once connected; connecting has a limit of its own.
int surveiller(void* cible, curl_off_t /*attendus*/, curl_off_t recus, curl_off_t /*a_envoyer*/,
               curl_off_t envoyes) {
  auto& reception = *static_cast<Reception*>(cible);
  const auto maintenant = std::chrono::steady_clock::now();
  curl_off_t connecte = 0;
  if (curl().easy_getinfo(reception.easy, CURLINFO_PRETRANSFER_TIME_T, &connecte) != CURLE_OK ||
      connecte == 0 || recus + envoyes != reception.octets_vus) {
    reception.octets_vus = recus + envoyes;
    reception.derniere_activite = maintenant;
    return 0;
  }
  if (maintenant - reception.derniere_activite < reception.inactivite) return 0;
  reception.inactif = true;
  return 1;
}

// libcurl's write callback: returning fewer bytes than offered stops the transfer.
std::size_t recevoir(char* donnees, std::size_t /*taille, always 1*/, std::size_t n, void* cible) {
  auto& reception = *static_cast<Reception*>(cible);
  if (reception.morceaux != nullptr) {
    if ((*reception.morceaux)(std::string_view(donnees, n))) return n;
    reception.arrete = true;
    return 0;
  }
  if (reception.taille_max > 0 && n > reception.taille_max - reception.corps.size()) {
    reception.trop_gros = true;
    return 0;
  }
  reception.corps.append(donnees, n);
  return n;
}

// A large body announced by its Content-Length is received into one allocation rather than
// regrown and copied as it arrives. Only under a size limit, so the peer cannot make us reserve more.
void reserver(Reception& reception) {
  const auto& [nom, valeur] = reception.entetes.back();
  if (nom != "content-length" || reception.taille_max == 0 || reception.morceaux != nullptr) return;
  std::size_t annoncee = 0;
  const auto [fin, erreur] = std::from_chars(valeur.data(), valeur.data() + valeur.size(), annoncee);
  if (erreur == std::errc() && fin == valeur.data() + valeur.size()) {
    reception.corps.reserve(std::min(annoncee, reception.taille_max) + 1);
  }
}

// libcurl's header callback, one header line at a time (the status line and the final blank line
// included); a redirect or a 100 Continue starts a new block, which forgets the previous one.
std::size_t recevoir_entete(char* donnees, std::size_t /*taille, always 1*/, std::size_t n, void* cible) {
  auto& reception = *static_cast<Reception*>(cible);
  const std::string_view ligne(donnees, n);
  if (ligne.starts_with("HTTP/")) {
    reception.entetes.clear();
    return n;
  }
  const auto deux_points = ligne.find(':');
  if (deux_points == std::string_view::npos) return n;
  reception.entetes.emplace_back(minuscules(ligne.substr(0, deux_points)),
                                 rogner(ligne.substr(deux_points + 1)));
  reserver(reception);
  return n;
}

curl_slist* ajouter_entete(curl_slist* liste, const std::string& ligne) {
  curl_slist* suite = curl().slist_append(liste, ligne.c_str());
  if (suite == nullptr) throw std::bad_alloc();
  return suite;
}

void choisir_methode(Poignees& p, const std::string& methode, const std::string& corps) {
  if (methode == "GET") {
    curl().easy_setopt(p.easy, CURLOPT_HTTPGET, 1L);
  } else if (methode == "POST") {
    curl().easy_setopt(p.easy, CURLOPT_POST, 1L);
    curl().easy_setopt(p.easy, CURLOPT_POSTFIELDS, corps.data());
    curl().easy_setopt(p.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corps.size()));
    // Without this libcurl waits up to a second for "100 Continue" before sending a large body.
    p.entetes = ajouter_entete(p.entetes, "Expect:");
  } else if (methode == "DELETE") {
    curl().easy_setopt(p.easy, CURLOPT_CUSTOMREQUEST, "DELETE");
  } else {
    throw std::invalid_argument("méthode HTTP non prise en charge : " + methode);
  }
}

#ifndef VELQUIN_CA_INTEGREES
// A link the system's tools name after an authority's subject hash: "5ad8a5d6.0".
bool lien_de_hachage(std::string_view nom) {
  const auto point = nom.find('.');
  const auto hexa = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const auto chiffre = [](char c) { return c >= '0' && c <= '9'; };
  return point == 8 && nom.size() > 9 && std::all_of(nom.begin(), nom.begin() + 8, hexa) &&
         std::all_of(nom.begin() + 9, nom.end(), chiffre);
}

// Whether libcurl's folder of the system's authorities holds their hashed links. Looked at once.
bool dossier_ca_systeme(CURL* easy) {
  static const bool present = [easy] {
    char* dossier = nullptr;
    if (curl().easy_getinfo(easy, CURLINFO_CAPATH, &dossier) != CURLE_OK || dossier == nullptr) return false;
    std::error_code erreur;
    for (std::filesystem::directory_iterator it(dossier, erreur), fin; !erreur && it != fin;
         it.increment(erreur)) {
      if (lien_de_hachage(it->path().filename().native())) return true;
    }
    return false;
  }();
  return present;
}
#endif

// The file fichier_ca() names; failing one, the self-contained executable's built-in set, since the
// machine it runs on may keep its trust store anywhere, or have none. Otherwise the system's: through
// its hashed folder when there is one, which reads the one authority a chain needs, where the bundle
// libcurl also loads is parsed whole at each process's first connection (some 30 ms).
void choisir_ca(Poignees& p) {
  if (const std::string ca = fichier_ca(); !ca.empty()) {
    curl().easy_setopt(p.easy, CURLOPT_CAINFO, ca.c_str());
    return;
  }
#ifdef VELQUIN_CA_INTEGREES
  const std::string_view integrees = ca_integrees();
  curl_blob blob{const_cast<char*>(integrees.data()), integrees.size(), CURL_BLOB_NOCOPY};
  curl().easy_setopt(p.easy, CURLOPT_CAINFO_BLOB, &blob);
#else
  if (dossier_ca_systeme(p.easy)) curl().easy_setopt(p.easy, CURLOPT_CAINFO, static_cast<char*>(nullptr));
#endif
}

void configurer(Poignees& p, const std::string& methode, const std::string& url, const std::string& corps,
                const OptionsRequete& options, Reception& reception) {
  curl().easy_setopt(p.easy, CURLOPT_URL, url.c_str());
  curl().easy_setopt(p.easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(p.easy, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(p.easy, CURLOPT_OPENSOCKETFUNCTION, ouvrir_socket);
  curl().easy_setopt(p.easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl().easy_setopt(p.easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.delai_connexion.count()));
  if (options.delai_total.count() > 0) {
    curl().easy_setopt(p.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.delai_total.count()));
  }
  if (options.delai_inactivite.count() > 0) {
    reception.inactivite = options.delai_inactivite;
    reception.easy = p.easy;
    reception.derniere_activite = std::chrono::steady_clock::now();
    curl().easy_setopt(p.easy, CURLOPT_XFERINFOFUNCTION, surveiller);
    curl().easy_setopt(p.easy, CURLOPT_XFERINFODATA, &reception);
    curl().easy_setopt(p.easy, CURLOPT_NOPROGRESS, 0L);
  }
  choisir_ca(p);
  curl().easy_setopt(p.easy, CURLOPT_ERRORBUFFER, p.erreur);
  curl().easy_setopt(p.easy, CURLOPT_WRITEFUNCTION, recevoir);
  curl().easy_setopt(p.easy, CURLOPT_WRITEDATA, &reception);
  curl().easy_setopt(p.easy, CURLOPT_HEADERFUNCTION, recevoir_entete);
  curl().easy_setopt(p.easy, CURLOPT_HEADERDATA, &reception);
  choisir_methode(p, methode, corps);
  for (const auto& [nom, valeur] : options.entetes) {
    // "Nom:" would remove the header; "Nom;" is libcurl's way to send it empty.
    std::string ligne = nom;
    ligne += valeur.empty() ? ";" : ": ";
    ligne += valeur;
    p.entetes = ajouter_entete(p.entetes, ligne);
  }
  curl().easy_setopt(p.easy, CURLOPT_HTTPHEADER, p.entetes);
}

EchecHttp genre_de(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return EchecHttp::connexion_refusee;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return EchecHttp::hote_inconnu;
    case CURLE_OPERATION_TIMEDOUT:
      return EchecHttp::delai_depasse;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return EchecHttp::coupure;
    default:
      return EchecHttp::autre;
  }
}

CURLcode resultat(CURLM* multi) {
  int restants = 0;
  while (CURLMsg* message = curl().multi_info_read(multi, &restants)) {
    if (message->msg == CURLMSG_DONE) return message->data.result;
  }
  return CURLE_OK;
}

}  // namespace

// Registered from construction to destruction, so fermer() only ever wakes a live multi handle.
struct ClientHttp::EnVol {
  EnVol(const ClientHttp& proprietaire, CURLM* poignee, const std::vector<const Annulation*>& a_surveiller)
      : client(proprietaire), multi(poignee), annulations(a_surveiller) {
    std::lock_guard verrou(client.mutex_);
    client.en_vol_.push_back(this);
  }
  ~EnVol() {
    std::lock_guard verrou(client.mutex_);
    client.en_vol_.erase(std::find(client.en_vol_.begin(), client.en_vol_.end(), this));
  }
  EnVol(const EnVol&) = delete;
  EnVol& operator=(const EnVol&) = delete;

  // Drives the transfer to its end. The flag is read after registration: a fermer() that this read
  // misses has found the registration and woken the poll. The cancellations' descriptors wake it too.
  CURLcode mener_a_terme() const {
    std::vector<curl_waitfd> eveils;
    for (const Annulation* annulation : annulations)
      eveils.push_back({annulation->descripteur(), CURL_WAIT_POLLIN, 0});
    for (;;) {
      if (client.ferme() || annulee()) throw ErreurHttp(EchecHttp::annule, TEXTE_ANNULE);
      int actifs = 0;
      verifier(curl().multi_perform(multi, &actifs));
      if (actifs == 0) return resultat(multi);
      verifier(curl().multi_poll(multi, eveils.data(), static_cast<unsigned>(eveils.size()), 1000, nullptr));
    }
  }

  bool annulee() const {
    return std::any_of(annulations.begin(), annulations.end(),
                       [](const Annulation* a) { return a->demandee(); });
  }

  const ClientHttp& client;
  CURLM* multi;
  const std::vector<const Annulation*>& annulations;
};

std::string sans_barres_finales(std::string texte) {
  while (!texte.empty() && texte.back() == '/') texte.pop_back();
  return texte;
}

std::string fichier_ca() {
  if (const char* nomme = std::getenv("VELQUIN_CA_FILE"); nomme != nullptr && *nomme != '\0') return nomme;
  // Looked for once: the executable does not move, and every request asks.
  static const std::string livre = [] {
    const auto programme = dossier_programme();
    if (!programme) return std::string();
    const auto chemin = *programme / "velquin-ca.pem";
    std::error_code erreur;
    return std::filesystem::is_regular_file(chemin, erreur) ? chemin.string() : std::string();
  }();
  return livre;
}

ClientHttp::ClientHttp() = default;

ClientHttp::~ClientHttp() = default;

ReponseHttp ClientHttp::envoyer(const std::string& methode, const std::string& url, const std::string& corps,
                                const OptionsRequete& options) const {
  if (ferme()) throw ErreurHttp(EchecHttp::annule, TEXTE_ANNULE);
  try {
    curl();
  } catch (const std::runtime_error& erreur) {
    throw ErreurHttp(EchecHttp::autre, erreur.what());
  }
  Emprunt p;
  if (p->multi == nullptr || p->easy == nullptr) {
    throw ErreurHttp(EchecHttp::autre, "initialisation de libcurl impossible");
  }
  Reception reception{.corps = {},
                      .taille_max = options.taille_max,
                      .trop_gros = false,
                      .morceaux = options.morceaux ? &options.morceaux : nullptr,
                      .arrete = false,
                      .entetes = {}};
  configurer(*p, methode, url, corps, options, reception);
  p.ajouter();

  const CURLcode code = EnVol(*this, p->multi, options.annulations).mener_a_terme();
  if (reception.trop_gros) {
    throw ErreurHttp(EchecHttp::trop_gros,
                     "réponse trop lourde (plus de " + std::to_string(options.taille_max) + " octets)");
  }
  if (reception.inactif) {
    const auto secondes = (options.delai_inactivite.count() + 999) / 1000;
    throw ErreurHttp(EchecHttp::delai_depasse, "aucune donnée depuis " + std::to_string(secondes) + " s");
  }
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && reception.arrete)) {
    throw ErreurHttp(genre_de(code), p->erreur[0] != '\0' ? p->erreur : curl().easy_strerror(code));
  }
  ReponseHttp reponse;
  curl().easy_getinfo(p->easy, CURLINFO_RESPONSE_CODE, &reponse.statut);
  const char* redirection = nullptr;
  if (curl().easy_getinfo(p->easy, CURLINFO_REDIRECT_URL, &redirection) == CURLE_OK &&
      redirection != nullptr) {
    reponse.redirection = redirection;
  }
  reponse.corps = std::move(reception.corps);
  reponse.entetes = std::move(reception.entetes);
  return reponse;
}

std::string ReponseHttp::entete(std::string_view nom) const {
  for (const auto& [cle, valeur] : entetes) {
    if (cle == nom) return valeur;
  }
  return {};
}

void ClientHttp::fermer() {
  ferme_.store(true);
  std::lock_guard verrou(mutex_);
  for (const EnVol* requete : en_vol_) curl().multi_wakeup(requete->multi);
}

}  // namespace velquin::support
