#pragma once
// A stand-in for an Ollama server: each POST /api/chat consumes one step of a script, and every
// parsed request body is kept for the test to inspect. Several chats are served at once (httplib's
// worker pool), so delayed steps overlap.
//
// Which step: the first one not yet served whose "pour" text occurs in the request's last user
// message; failing that, the first one not yet served that has no "pour". A script without "pour" is
// thus replayed in arrival order, and concurrent conversations (sub-agents, each with its own brief)
// each get their own steps whatever order their requests arrive in.
//
// A step is a JSON object whose keys combine:
//   "texte": "..."           the assistant's content (default "")
//   "pensee": "..."          message.thinking
//   "appels": [{"nom": n, "arguments": {...}}, ...]   message.tool_calls, Ollama's form
//   "arguments_en_texte": true   those arguments as a JSON string instead of an object
//   "statut": N              the HTTP status (default 200, or 500 with "erreur")
//   "erreur": "..."          body {"error": "..."} instead of a chat response
//   "corps": "..."           this raw body instead of a chat response
//   "corps_geant": N         a chat response whose content is N bytes of 'a'
//   "delai_ms": N            wait before answering; the destructor cuts the wait short
//   "coupure": true          declare the full Content-Length, send half the body, drop the connection
//   "pour": "..."            reserve the step for requests whose last user message contains this text
// When no step is left for a request it gets 500 {"error": "fixture : plus de réponse prévue"},
// unless repeter(true) was called: every step is then available again, indefinitely.
// A body that is not a JSON object gets 400 {"error": "missing request body"}, consumes no step
// and is not recorded.
//
// Also served: GET / ("Ollama is running"), GET /api/version, GET /api/tags; any other path gets
// 404 "404 page not found" as plain text.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "serveurs/serveur_local.hpp"
#include "velquin/support/json.hpp"

namespace velquin::tests {

class FixtureOllama {
 public:
  // Listens on 127.0.0.1 (port 0: any free port) before returning. `script`: an array of steps.
  explicit FixtureOllama(support::Json script = support::Json::array(), int port = 0);
  ~FixtureOllama();
  FixtureOllama(const FixtureOllama&) = delete;
  FixtureOllama& operator=(const FixtureOllama&) = delete;

  std::string hote() const { return serveur_.hote(); }  // "http://127.0.0.1:PORT"
  int port() const { return serveur_.port(); }

  // The rest is thread-safe and may be called while requests are served.
  void ajouter(support::Json etape);
  void repeter(bool en_boucle);
  void definir_modeles(std::vector<std::string> noms);  // listed by /api/tags; {"ministral-3:3b"} at first
  // Called after each request with one line such as "POST /api/chat 200".
  void definir_journal(std::function<void(const std::string&)> journal);

  std::vector<support::Json> requetes() const;  // parsed /api/chat bodies, in arrival order
  std::size_t nb_requetes() const;

 private:
  struct Tirage {
    support::Json etape;            // null once the script is spent
    std::size_t premier_appel = 0;  // number of its first tool call, counted over the whole script
  };
  void installer_routes();
  // Records a parsed request and takes its step.
  Tirage tirer(const support::Json& requete);
  // The position of the step for this request among those not yet served (mutex_ held).
  std::optional<std::size_t> choisir(const support::Json& requete) const;
  void ecrire_journal(const std::string& ligne) const;

  mutable std::mutex mutex_;
  std::vector<support::Json> script_;
  std::vector<bool> servies_;  // beside script_
  bool en_boucle_ = false;
  std::size_t nb_appels_ = 0;  // numbers the tool-call ids
  std::vector<std::string> modeles_{"ministral-3:3b"};
  std::vector<support::Json> requetes_;
  mutable std::mutex journal_mutex_;  // held while the journal runs, so its lines never interleave
  std::function<void(const std::string&)> journal_;
  // Last, so that it stops (and its handlers end) before the state above goes away.
  ServeurLocal serveur_;
};

}  // namespace velquin::tests
