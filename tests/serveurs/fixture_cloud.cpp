/*
 * Plays the cloud service over HTTP for tests, from a script of JSON steps. A chat request has its
 * token checked and its body recorded, then tirer() takes the next step, flux_de() turns it into
 * event-stream text, and a content provider sends that text in deliberately awkward pieces. The
 * other routes cover login, device activation, models, usage, billing and the commit or abort of a
 * turn. Tests adjust and inspect the same state that the handlers use, all of it under mutex_;
 * methods that lock it themselves must be called with the lock released.
 */
#include "serveurs/fixture_cloud.hpp"

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include "velquin/support/texte_unicode.hpp"

namespace velquin::tests {

using support::Json;

namespace {

constexpr char TYPE_JSON[] = "application/json";
constexpr char TYPE_FLUX[] = "text/event-stream";
constexpr char DEVICE_CODE[] = "code-appareil-fixture";
constexpr std::size_t PETITS_MORCEAUX = 64u << 10;  // below this, pieces of 1 to 13 bytes

// Invalid UTF-8 is replaced instead of making dump() throw. The result holds no raw line break,
// since JSON escapes those inside strings, and evenement() relies on that to fit its data on one
// line.
std::string compact(const Json& valeur) {
  return valeur.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string evenement(const std::string& nom, const Json& donnees) {
  return "event: " + nom + "\ndata: " + compact(donnees) + "\n\n";
}

// Cut at code point boundaries, so that every delta carries valid UTF-8 of its own.
std::vector<std::string> couper(const std::string& texte, std::size_t parts) {
  std::vector<std::string> morceaux;
  const std::size_t total = support::nb_caracteres(texte);
  // Rounded up, so the text may give fewer pieces than asked: 4 characters in 3 parts makes a size
  // of 2, hence 2 pieces. The minimum of 1 keeps the loop advancing; an empty text gives no piece
  // at all.
  const std::size_t taille = std::max<std::size_t>(1, (total + parts - 1) / std::max<std::size_t>(1, parts));
  std::string_view reste = texte;
  while (!reste.empty()) {
    const std::size_t fin = support::position_apres(reste, taille);
    morceaux.emplace_back(reste.substr(0, fin));
    reste.remove_prefix(fin);
  }
  return morceaux;
}

// Turns the script's short form into the shape sent on the wire. "nom" is required, and at()
// throws without it; missing arguments become an empty object.
Json appels_cloud(const Json& appels) {
  Json resultat = Json::array();
  for (const auto& appel : appels)
    resultat.push_back(
        {{"function", {{"name", appel.at("nom")}, {"arguments", appel.value("arguments", Json::object())}}}});
  return resultat;
}

// The first key present decides, in this order: "evenements" is sent verbatim, then
// "appels_geants", then "geant", and otherwise a normal answer is built from "texte".
std::string flux_de(const Json& etape) {
  if (etape.contains("evenements")) return etape.at("evenements").get<std::string>();
  if (etape.contains("appels_geants")) {
    // Tool-call deltas of 64 KiB of arguments each, until the stream reaches the size asked for.
    const auto total = etape.at("appels_geants").get<std::size_t>();
    const std::string delta = evenement(
        "delta",
        {{"tool_calls", Json::array({{{"function",
                                       {{"name", "write"},
                                        {"arguments", {{"content", std::string(64u << 10, 'a')}}}}}}})}});
    std::string flux;
    while (flux.size() < total) flux += delta;
    // The stream passes the requested size by less than one delta, before the closing event is
    // added.
    return flux + evenement("done", Json::object());
  }
  if (etape.contains("geant"))
    return evenement("delta", {{"content", std::string(etape.at("geant").get<std::size_t>(), 'a')}}) +
           evenement("done", Json::object());
  // With the default of two pieces, "bonjour" (7 characters) is cut at 4 and goes out as "bonj"
  // and "our".
  const std::string texte = etape.value("texte", "");
  std::string flux;
  for (const auto& morceau : couper(texte, etape.value("morceaux", 2)))
    flux += evenement("delta", {{"content", morceau}});
  if (etape.value("sans_done", false)) return flux;
  // The final event repeats the whole text already sent as deltas, and is the only one here to
  // carry the tool calls.
  Json message = {{"role", "assistant"}, {"content", texte}};
  if (etape.contains("appels")) message["tool_calls"] = appels_cloud(etape.at("appels"));
  return flux + evenement("done", {{"message", message}});
}

Json erreur(const std::string& message, const std::string& code) {
  return {{"detail", {{"message", message}, {"error", code}}}};
}

void repondre(httplib::Response& reponse, int statut, const Json& corps) {
  reponse.status = statut;
  reponse.set_content(compact(corps), TYPE_JSON);
}

// The scheme is matched exactly, case included; any other header, or none, gives an empty string.
std::string jeton_de(const httplib::Request& requete) {
  const std::string entete = requete.get_header_value("Authorization");
  return entete.starts_with("Bearer ") ? entete.substr(7) : std::string();
}

}  // namespace

FixtureCloud::Dossier::Dossier() {
  // mkdtemp overwrites the six X in place, hence a modifiable string and not a literal.
  std::string modele = (std::filesystem::temp_directory_path() / "fixture-cloud-XXXXXX").string();
  if (::mkdtemp(modele.data()) == nullptr)
    throw std::runtime_error("fixture cloud : dossier temporaire impossible");
  chemin = modele;
}

FixtureCloud::Dossier::~Dossier() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignoree;
  std::filesystem::remove_all(chemin, ignoree);
}

// The default usage figures agree with one another: 25000 used out of 25000 + 175000 is 12.5 %,
// that is 1250 in ten thousand.
FixtureCloud::FixtureCloud(Json script, int port)
    : script_(script.begin(), script.end()),
      modeles_(Json::array({"glm-5.3", "gpt-oss:20b", Json{{"model", "kimi-k3"}, {"upgrade", true}}})),
      usage_({{"percent_bps", 1250},
              {"status", "active"},
              {"plan_name", "Essentiel"},
              {"used_microusd", 25000},
              {"remaining_microusd", 175000},
              {"current_period_end", "2027-01-01T00:00:00Z"}}) {
  // Routes come before the start, so that the first request already finds its handler.
  installer_routes();
  serveur_.demarrer(port);
}

// Stops the server while the members still exist, because the handlers reach them through `this`.
FixtureCloud::~FixtureCloud() { serveur_.arreter(); }

// Also works once the script has run out: suivante_ then equals the old size, so the added step is
// the next one served.
void FixtureCloud::ajouter(Json etape) {
  std::lock_guard verrou(mutex_);
  script_.push_back(std::move(etape));
}

void FixtureCloud::repeter(bool en_boucle) {
  std::lock_guard verrou(mutex_);
  en_boucle_ = en_boucle;
}

// The counter only goes up, so a revoked token is not issued again.
std::string FixtureCloud::creer_jeton() {
  std::lock_guard verrou(mutex_);
  std::string jeton = "jeton-secret-" + std::to_string(++nb_jetons_) + "-Zq81";
  jetons_.insert(jeton);
  return jeton;
}

void FixtureCloud::revoquer(const std::string& jeton) {
  std::lock_guard verrou(mutex_);
  jetons_.erase(jeton);
}

void FixtureCloud::definir_modeles(Json modeles) {
  std::lock_guard verrou(mutex_);
  modeles_ = std::move(modeles);
}

void FixtureCloud::definir_usage(Json usage) {
  std::lock_guard verrou(mutex_);
  usage_ = std::move(usage);
}

// `attentes` is the number of polls answered "pending" before approval. The interval and the
// expiry are only announced to the client; no route enforces them. An empty `verification` selects
// the fixture's own activation address.
void FixtureCloud::definir_appareil(int attentes, int interval, int expires_in, std::string verification) {
  std::lock_guard verrou(mutex_);
  attentes_ = attentes;
  interval_ = interval;
  expires_in_ = expires_in;
  verification_ = std::move(verification);
}

// A given token is valid at once, even before the device flow hands it out, and a token set
// earlier stays valid. Without one, each approval creates a new token.
void FixtureCloud::definir_compte(std::string email, std::optional<std::string> jeton_appareil) {
  std::lock_guard verrou(mutex_);
  email_ = std::move(email);
  jeton_appareil_ = std::move(jeton_appareil);
  if (jeton_appareil_) jetons_.insert(*jeton_appareil_);
}

void FixtureCloud::definir_journal(std::function<void(const std::string&)> journal) {
  std::lock_guard verrou(mutex_);
  journal_ = std::move(journal);
}

void FixtureCloud::refuser_commits(int nombre) {
  std::lock_guard verrou(mutex_);
  commits_refuses_ = nombre;
}

// Returns a copy taken under the lock, so a test can go through it while handlers keep adding
// requests.
std::vector<Json> FixtureCloud::requetes() const {
  std::lock_guard verrou(mutex_);
  return requetes_;
}

std::vector<std::string> FixtureCloud::commits() const {
  std::lock_guard verrou(mutex_);
  return commits_;
}

std::vector<std::string> FixtureCloud::aborts() const {
  std::lock_guard verrou(mutex_);
  return aborts_;
}

std::vector<std::string> FixtureCloud::autorisations() const {
  std::lock_guard verrou(mutex_);
  return autorisations_;
}

std::size_t FixtureCloud::nb_sondages() const {
  std::lock_guard verrou(mutex_);
  return nb_sondages_;
}

std::size_t FixtureCloud::nb_deconnexions() const {
  std::lock_guard verrou(mutex_);
  return nb_deconnexions_;
}

// Records the header even when its token is then refused, so autorisations() shows failed attempts
// too; a request without the header leaves no entry.
bool FixtureCloud::jeton_valide(const httplib::Request& requete) {
  std::lock_guard verrou(mutex_);
  if (requete.has_header("Authorization"))
    autorisations_.push_back(requete.get_header_value("Authorization"));
  return jetons_.contains(jeton_de(requete));
}

void FixtureCloud::ecrire_journal(const std::string& ligne) const {
  std::function<void(const std::string&)> journal;
  {
    // Only the copy is made under the lock. The callback runs after its release and may therefore
    // call the fixture's own accessors.
    std::lock_guard verrou(mutex_);
    journal = journal_;
  }
  if (journal) journal(ligne);
}

Json FixtureCloud::tirer() {
  std::lock_guard verrou(mutex_);
  // With two steps in a loop the order is 0, 1, 0, 1. An empty script still falls through to the
  // null below, which the chat route answers with a 500.
  if (suivante_ >= script_.size() && en_boucle_) suivante_ = 0;
  if (suivante_ >= script_.size()) return nullptr;
  return script_[suivante_++];
}

void FixtureCloud::installer_routes() {
  auto& s = serveur_.serveur();
  s.set_logger([this](const httplib::Request& requete, const httplib::Response& reponse) {
    ecrire_journal(requete.method + " " + requete.path + " " + std::to_string(reponse.status));
  });

  s.Post("/api/cloud/chat", [this](const httplib::Request& requete, httplib::Response& reponse) {
    if (!jeton_valide(requete))
      return repondre(reponse, 401, erreur("Session Velquin Cloud expirée. velquin login", "auth_required"));
    auto corps = support::lire_objet(requete.body);
    if (!corps) return repondre(reponse, 400, erreur("corps invalide", "bad_request"));
    {
      // Only authorised requests with a readable body are recorded, and only they use up a step of
      // the script.
      std::lock_guard verrou(mutex_);
      requetes_.push_back(*corps);
    }
    const Json etape = tirer();
    if (etape.is_null())
      return repondre(reponse, 500, erreur("fixture : plus de réponse prévue", "cloud_error"));
    // A "statut" step bypasses the stream: its body goes out as written, labelled JSON whatever it
    // contains.
    if (etape.contains("statut")) {
      reponse.status = etape.at("statut").get<int>();
      reponse.set_content(etape.value("corps", ""), TYPE_JSON);
      return;
    }
    // The provider runs after this handler has returned, so it shares ownership of the text and
    // holds its own copy of the step.
    auto flux = std::make_shared<std::string>(flux_de(etape));
    reponse.set_chunked_content_provider(
        TYPE_FLUX, [this, flux, etape](std::size_t, httplib::DataSink& sink) {
          if (etape.contains("delai_ms") &&
              !serveur_.attendre(std::chrono::milliseconds(etape.at("delai_ms").get<int>())))
            return false;
          const bool bloque = etape.value("blocage", false);
          // "coupure" stops at half the bytes, wherever that falls: a 1000-byte stream ends after
          // 500, possibly inside an event.
          const std::size_t fin = etape.value("coupure", false) ? flux->size() / 2 : flux->size();
          std::size_t position = 0;
          // A single call writes the whole stream, which is why the offset parameter is ignored.
          // Sizes run 1, 2, up to 13, then 1 again, so cuts land inside lines and multi-byte
          // characters; large streams use 64 KiB pieces to keep the number of writes low.
          for (std::size_t pas = 1; position < fin; pas = pas % 13 + 1) {
            const std::size_t taille = flux->size() < PETITS_MORCEAUX ? pas : PETITS_MORCEAUX;
            const std::size_t n = std::min(taille, fin - position);
            if (!sink.write(flux->data() + position, n)) return false;
            position += n;
            // "blocage" stops sending once the output reaches the first blank line, then holds the
            // connection open and finally returns false, so the client sees a stream that starts
            // and stalls. Without a blank line, find() gives npos and nothing blocks.
            if (bloque && flux->find("\n\n") < position) {
              serveur_.attendre(std::chrono::hours(1));
              return false;
            }
          }
          if (position < flux->size()) return false;  // the connection drops mid-stream
          sink.done();
          return true;
        });
  });

  // Builds the handler for both turn routes: the member pointer picks the list that receives the
  // turn id, and `commit` enables the planned refusals.
  const auto tour = [this](std::vector<std::string> FixtureCloud::*liste, bool commit) {
    return [this, liste, commit](const httplib::Request& requete, httplib::Response& reponse) {
      if (!jeton_valide(requete)) return repondre(reponse, 401, erreur("Session expirée", "auth_required"));
      const auto corps = support::lire_objet(requete.body);
      // Locked only now because jeton_valide() takes the same mutex. An unreadable body is still
      // accepted below and recorded as an empty id.
      std::lock_guard verrou(mutex_);
      // Refused commits are not recorded: with a count of 2, two requests get a plain-text 503 and
      // the third is the first to enter the list.
      if (commit && commits_refuses_ > 0) {
        --commits_refuses_;
        reponse.status = 503;
        reponse.set_content("service indisponible", "text/plain");
        return;
      }
      (this->*liste).push_back(corps ? support::texte_de(corps->value("turn_id", Json(""))) : "");
      reponse.set_content("{\"ok\": true}", TYPE_JSON);
    };
  };
  s.Post("/api/cloud/turns/commit", tour(&FixtureCloud::commits_, true));
  s.Post("/api/cloud/turns/abort", tour(&FixtureCloud::aborts_, false));

  s.Get("/api/cloud/models", [this](const httplib::Request& requete, httplib::Response& reponse) {
    if (!jeton_valide(requete)) return repondre(reponse, 401, erreur("Session expirée", "auth_required"));
    std::lock_guard verrou(mutex_);
    repondre(reponse, 200, {{"models", modeles_}});
  });
  // Same list as the cloud route, but no token is asked for.
  s.Get("/api/public/models", [this](const httplib::Request&, httplib::Response& reponse) {
    std::lock_guard verrou(mutex_);
    repondre(reponse, 200, {{"models", modeles_}});
  });

  s.Post("/api/auth/login", [this](const httplib::Request& requete, httplib::Response& reponse) {
    const auto corps = support::lire_objet(requete.body);
    if (!corps || corps->value("email", "") != EMAIL || corps->value("password", "") != MOT_DE_PASSE)
      return repondre(reponse, 401, erreur("Identifiants invalides.", "invalid_credentials"));
    // The answer names the fixed EMAIL; an address set by definir_compte() shows up in
    // /api/auth/me and the device flow, not here.
    repondre(reponse, 200, {{"token", creer_jeton()}, {"user", {{"email", EMAIL}}}});
  });
  s.Post("/api/auth/register", [](const httplib::Request& requete, httplib::Response& reponse) {
    const auto corps = support::lire_objet(requete.body);
    // The length is counted in bytes. This error is flat, with no "detail" around it, unlike those
    // built by erreur().
    if (!corps || corps->value("password", "").size() < 8)
      return repondre(reponse, 400, {{"message", "Mot de passe trop court."}, {"error", "weak_password"}});
    // Nothing is stored: registering does not widen what the login route accepts.
    repondre(reponse, 201, {{"ok", true}});
  });
  s.Post("/api/auth/logout", [this](const httplib::Request& requete, httplib::Response& reponse) {
    {
      // The count goes up whatever the token, even an unknown one. The block releases the lock
      // before revoquer() takes it.
      std::lock_guard verrou(mutex_);
      ++nb_deconnexions_;
    }
    revoquer(jeton_de(requete));
    repondre(reponse, 200, Json::object());
  });
  s.Get("/api/auth/me", [this](const httplib::Request& requete, httplib::Response& reponse) {
    if (!jeton_valide(requete)) return repondre(reponse, 401, erreur("Session expirée", "auth_required"));
    std::lock_guard verrou(mutex_);
    repondre(reponse, 200, {{"user", {{"email", email_}}}});
  });
  s.Get("/api/cloud/usage", [this](const httplib::Request& requete, httplib::Response& reponse) {
    if (!jeton_valide(requete)) return repondre(reponse, 401, erreur("Session expirée", "auth_required"));
    std::lock_guard verrou(mutex_);
    repondre(reponse, 200, usage_);
  });
  s.Post("/api/billing/portal", [this](const httplib::Request& requete, httplib::Response& reponse) {
    if (!jeton_valide(requete)) return repondre(reponse, 401, erreur("Session expirée", "auth_required"));
    repondre(reponse, 200, {{"url", "https://facturation.exemple/portail/ada"}});
  });

  s.Post("/api/cli/device", [this](const httplib::Request&, httplib::Response& reponse) {
    std::lock_guard verrou(mutex_);
    // Every new activation request starts the wait again, since there is one device code and one
    // poll counter.
    nb_sondages_ = 0;
    const std::string adresse = verification_.empty() ? hote() + "/activer?code=WXYZ" : verification_;
    repondre(reponse, 200,
             {{"device_code", DEVICE_CODE},
              {"verification_uri_complete", adresse},
              {"interval", interval_},
              {"expires_in", expires_in_}});
  });
  s.Post("/api/cli/device/token", [this](const httplib::Request& requete, httplib::Response& reponse) {
    const auto corps = support::lire_objet(requete.body);
    if (!corps || corps->value("device_code", "") != DEVICE_CODE)
      return repondre(reponse, 400, erreur("Code d'appareil inconnu.", "invalid_device_code"));
    bool approuve = false;
    {
      std::lock_guard verrou(mutex_);
      // Incremented before the comparison: with attentes_ at 2, polls 1 and 2 are pending and poll
      // 3 is approved; with 0 the first poll succeeds.
      approuve = static_cast<int>(++nb_sondages_) > attentes_;
    }
    if (!approuve) return repondre(reponse, 200, {{"status", "pending"}});
    std::string jeton;
    std::string email;
    {
      std::lock_guard verrou(mutex_);
      // The preset token is handed out without being registered again, so after a logout has
      // revoked it, it is returned but refused.
      if (jeton_appareil_) jeton = *jeton_appareil_;
      email = email_;
    }
    // Outside the block above, because creer_jeton() locks the mutex itself.
    if (jeton.empty()) jeton = creer_jeton();
    repondre(reponse, 200, {{"status", "approved"}, {"token", jeton}, {"user", {{"email", email}}}});
  });
}

}  // namespace velquin::tests
