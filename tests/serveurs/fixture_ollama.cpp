/*
 * Plays scripted replies over Ollama's HTTP API. A chat request is parsed in its route handler,
 * recorded and given a step by tirer(), shaped by preparer() into a status, body, delay and cut
 * flag, and written by envoyer(). The steps, their served flags, the call counter and the recorded
 * requests share mutex_, which is released before a delay is waited out, so a slow step does not
 * hold up other chats. The journal has a lock of its own. Routes are installed before the server
 * starts, and the catch-all ones come last.
 */
#include "serveurs/fixture_ollama.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

namespace velquin::tests {

using support::Json;

namespace {

constexpr char TYPE_JSON_OLLAMA[] = "application/json; charset=utf-8";

// Go's encoder, which Ollama uses, writes compact JSON with non-ASCII characters as they are.
std::string compact_go(const Json& valeur) {
  // By default dump() throws on invalid UTF-8; with `replace` a badly encoded string goes out with
  // U+FFFD in place of the bad bytes.
  return valeur.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string horodatage() {
  const auto maintenant = std::chrono::system_clock::now();
  const std::time_t secondes = std::chrono::system_clock::to_time_t(maintenant);
  // Keeps only the part below one second, which is then zero-padded to nine digits: 5 ms past the
  // second prints as ".005000000Z".
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(maintenant.time_since_epoch()).count() %
      1'000'000'000;
  std::tm utc{};
  // The _r form fills a local struct; gmtime() shares a static one, which concurrent handlers
  // would overwrite.
  gmtime_r(&secondes, &utc);
  char texte[48];
  const std::size_t n = std::strftime(texte, sizeof texte, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(texte + n, sizeof texte - n, ".%09lldZ", static_cast<long long>(nanos));
  return texte;
}

// "call_" and 8 base-36 characters, as recent servers number their calls.
std::string identifiant_appel(std::size_t numero) {
  std::string chiffres(8, '0');
  // Fills the digits from the right and leaves the leading zeros: 35 gives "call_0000000z", 37
  // gives "call_00000011". Digits beyond the eighth would be dropped.
  for (auto position = chiffres.rbegin(); position != chiffres.rend() && numero > 0;
       ++position, numero /= 36) {
    *position = "0123456789abcdefghijklmnopqrstuvwxyz"[numero % 36];
  }
  return "call_" + chiffres;
}

// "index" restarts at 0 in each message, while the id goes on from `premier_numero`, so calls of
// different steps keep distinct ids. A call without "nom" makes at() throw; one without
// "arguments" gets an empty object.
Json appels_ollama(const Json& appels, bool en_texte, std::size_t premier_numero) {
  Json resultat = Json::array();
  for (std::size_t i = 0; i < appels.size(); ++i) {
    Json arguments = appels[i].value("arguments", Json::object());
    resultat.push_back({{"id", identifiant_appel(premier_numero + i)},
                        {"function",
                         {{"index", i},
                          {"name", appels[i].at("nom")},
                          {"arguments", en_texte ? Json(compact_go(arguments)) : arguments}}}});
  }
  return resultat;
}

Json message_assistant(const Json& etape, std::size_t premier_numero) {
  Json message = {{"role", "assistant"}, {"content", etape.value("texte", "")}};
  // Replaces any "texte" of the same step.
  if (etape.contains("corps_geant"))
    message["content"] = std::string(etape.at("corps_geant").get<std::size_t>(), 'a');
  if (etape.contains("pensee")) message["thinking"] = etape.at("pensee");
  if (etape.contains("appels")) {
    message["tool_calls"] =
        appels_ollama(etape.at("appels"), etape.value("arguments_en_texte", false), premier_numero);
  }
  return message;
}

// One complete object with "done" true, whatever the request says about streaming. Counts and
// durations are constants, so only the timestamp varies between two runs of the same script.
Json reponse_chat(const Json& etape, const std::string& modele, std::size_t premier_numero) {
  return {{"model", modele},
          {"created_at", horodatage()},
          {"message", message_assistant(etape, premier_numero)},
          {"done", true},
          {"done_reason", "stop"},
          {"total_duration", 912000000},
          {"load_duration", 51000000},
          {"prompt_eval_count", 210},
          {"prompt_eval_duration", 80000000},
          {"eval_count", 42},
          {"eval_duration", 700000000}};
}

Json modele_liste(const std::string& nom) {
  return {{"name", nom},
          {"model", nom},
          {"modified_at", "2026-01-15T09:30:00.000000000Z"},
          {"size", 2019393189},
          {"digest", std::string(64, '0')},
          {"details",
           {{"format", "gguf"},
            {"family", "llama"},
            {"parameter_size", "3B"},
            {"quantization_level", "Q4_K_M"}}}};
}

// Built by position as {statut, corps}, so these two fields must stay first and in this order; a
// reply built that way has no delay and is not cut.
struct Reponse {
  int statut = 200;
  std::string corps;
  std::chrono::milliseconds delai{0};
  bool coupure = false;
};

Reponse erreur(int statut, const std::string& texte) { return {statut, compact_go({{"error", texte}})}; }

// "erreur" wins over "corps", and both win over a chat reply. The delay and the cut are set after
// the branches because each branch assigns a whole new Reponse; they therefore apply to all three
// kinds.
Reponse preparer(const Json& etape, const std::string& modele, std::size_t premier_appel) {
  Reponse reponse;
  if (etape.contains("erreur")) {
    reponse = erreur(etape.value("statut", 500), etape.at("erreur").get<std::string>());
  } else if (etape.contains("corps")) {
    reponse = {etape.value("statut", 200), etape.at("corps").get<std::string>()};
  } else {
    reponse = {etape.value("statut", 200), compact_go(reponse_chat(etape, modele, premier_appel))};
  }
  reponse.delai = std::chrono::milliseconds(etape.value("delai_ms", 0));
  reponse.coupure = etape.value("coupure", false);
  return reponse;
}

void envoyer(httplib::Response& res, Reponse reponse) {
  res.status = reponse.statut;
  if (!reponse.coupure) {
    res.set_content(reponse.corps, TYPE_JSON_OLLAMA);
    return;
  }
  // httplib calls the provider after this function has returned, so the lambda must own the body.
  // A shared pointer keeps the lambda copyable, as std::function requires.
  auto corps = std::make_shared<const std::string>(std::move(reponse.corps));
  res.set_content_provider(
      corps->size(), TYPE_JSON_OLLAMA, [corps](std::size_t, std::size_t, httplib::DataSink& puits) {
        // Integer division keeps this short of the declared length: of 101 bytes, 50 are sent.
        puits.write(corps->data(), corps->size() / 2);
        return false;  // httplib then closes the connection, short of the length it declared
      });
}

void introuvable(const httplib::Request&, httplib::Response& res) {
  res.status = 404;
  res.set_content("404 page not found", "text/plain");
}

}  // namespace

// The flags must match script_ in size and the routes must exist before demarrer(), since requests
// may arrive as soon as it accepts connections. No lock is needed until then.
FixtureOllama::FixtureOllama(Json script, int port) {
  for (auto& etape : script) script_.push_back(std::move(etape));
  servies_.assign(script_.size(), false);
  installer_routes();
  serveur_.demarrer(port);
}

FixtureOllama::~FixtureOllama() { serveur_.arreter(); }

void FixtureOllama::installer_routes() {
  httplib::Server& s = serveur_.serveur();
  s.Post("/api/chat", [this](const httplib::Request& req, httplib::Response& res) {
    const auto requete = support::lire_objet(req.body);
    if (!requete) return envoyer(res, erreur(400, "missing request body"));
    // The step is taken before the delay, so a second request arriving meanwhile gets another
    // step.
    Tirage tirage = tirer(*requete);
    if (tirage.etape.is_null()) return envoyer(res, erreur(500, "fixture : plus de réponse prévue"));
    Reponse reponse = preparer(tirage.etape, requete->value("model", ""), tirage.premier_appel);
    // False means the server is stopping: the scripted reply is dropped for a 503, which lets the
    // worker end.
    if (!serveur_.attendre(reponse.delai)) return envoyer(res, erreur(503, "fixture : arrêt"));
    envoyer(res, std::move(reponse));
  });
  s.Get("/api/tags", [this](const httplib::Request&, httplib::Response& res) {
    Json modeles = Json::array();
    {
      // Held only while the names are read; the reply is serialised and sent without it.
      std::lock_guard verrou(mutex_);
      for (const auto& nom : modeles_) modeles.push_back(modele_liste(nom));
    }
    envoyer(res, {200, compact_go({{"models", modeles}})});
  });
  s.Get("/api/version", [](const httplib::Request&, httplib::Response& res) {
    envoyer(res, {200, compact_go({{"version", "0.12.0"}})});
  });
  s.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("Ollama is running", "text/plain; charset=utf-8");
  });
  // httplib answers unknown paths with an empty 404; Ollama with this text.
  s.Get(".*", introuvable);
  s.Post(".*", introuvable);
  s.Put(".*", introuvable);
  s.Delete(".*", introuvable);
  // Runs on the worker that served the request, so lines follow the order of completion, not of
  // arrival.
  s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    ecrire_journal(req.method + " " + req.path + " " + std::to_string(res.status));
  });
}

// Recording and reserving happen under one lock, so two requests cannot take the same step. The
// request is recorded even when no step is left for it.
FixtureOllama::Tirage FixtureOllama::tirer(const Json& requete) {
  std::lock_guard verrou(mutex_);
  requetes_.push_back(requete);
  auto position = choisir(requete);
  // The flags are cleared as soon as this request finds no step, even if steps reserved for others
  // are still unserved. The second search can fail too, when every step has a "pour" that does not
  // match.
  if (!position && en_boucle_) {
    servies_.assign(servies_.size(), false);
    position = choisir(requete);
  }
  if (!position) return {};
  servies_[*position] = true;
  // Ids start at 1: after a first step with two calls, the next one starts at 3. The counter is
  // not reset when the script loops, so replayed steps get new ids.
  Tirage tirage{script_[*position], nb_appels_ + 1};
  nb_appels_ += tirage.etape.value("appels", Json::array()).size();
  return tirage;
}

std::optional<std::size_t> FixtureOllama::choisir(const Json& requete) const {
  std::string derniere_demande;
  for (const auto& message : requete.value("messages", Json::array())) {
    if (message.is_object() && message.contains("role") && message["role"] == "user") {
      // Each user message overwrites the one before, which leaves the last.
      derniere_demande = support::texte_de(message.value("content", Json("")));
    }
  }
  std::optional<std::size_t> libre;
  for (std::size_t i = 0; i < script_.size(); ++i) {
    if (servies_[i]) continue;
    const auto pour = script_[i].find("pour");
    if (pour == script_[i].end()) {
      // Only remembered: the scan goes on because a matching "pour" further down takes precedence.
      // With steps [free, pour "x"], a request containing "x" takes the second.
      if (!libre) libre = i;
    } else if (derniere_demande.find(support::texte_de(*pour)) != std::string::npos) {
      return i;
    }
  }
  return libre;
}

// Both vectors grow under the same lock, since choisir() uses one index for the two.
void FixtureOllama::ajouter(Json etape) {
  std::lock_guard verrou(mutex_);
  script_.push_back(std::move(etape));
  servies_.push_back(false);
}

void FixtureOllama::repeter(bool en_boucle) {
  std::lock_guard verrou(mutex_);
  en_boucle_ = en_boucle;
}

void FixtureOllama::definir_modeles(std::vector<std::string> noms) {
  std::lock_guard verrou(mutex_);
  modeles_ = std::move(noms);
}

void FixtureOllama::definir_journal(std::function<void(const std::string&)> journal) {
  std::lock_guard verrou(journal_mutex_);
  journal_ = std::move(journal);
}

// Returns a copy, so the caller can read it while handlers go on appending.
std::vector<Json> FixtureOllama::requetes() const {
  std::lock_guard verrou(mutex_);
  return requetes_;
}

std::size_t FixtureOllama::nb_requetes() const {
  std::lock_guard verrou(mutex_);
  return requetes_.size();
}

// The callback runs with journal_mutex_ held and must not call definir_journal(), which would
// deadlock. mutex_ is free, so it may call requetes().
void FixtureOllama::ecrire_journal(const std::string& ligne) const {
  std::lock_guard verrou(journal_mutex_);
  if (journal_) journal_(ligne);
}

}  // namespace velquin::tests
