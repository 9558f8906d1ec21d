#pragma once
// A stand-in for the cloud service: every endpoint the program calls, with scripted chat answers
// and an account that tests can set up, and a record of what was asked (chat bodies, tokens seen,
// turns committed and aborted, device polls).
//
// Chat: each POST /api/cloud/chat with a valid token consumes the next step of the script. A step
// is a JSON object whose keys combine:
//   "texte": "..."      content sent as delta events, cut in "morceaux" pieces (default 2)
//   "appels": [{"nom": n, "arguments": {...}}]   tool_calls of the done event's message
//   "sans_done": true   no done event: the answer is the deltas alone
//   "evenements": "..." this raw event-stream text instead of the above
//   "geant": N          one delta event whose content is N bytes of 'a', then done without message
//   "appels_geants": N  delta events carrying one tool call of 64 KiB each, N bytes in all, then done
//   "statut": N, "corps": "..."   an error status with that raw body
//   "delai_ms": N       wait before the first byte
//   "blocage": true     send the first delta, then nothing until the fixture stops
//   "coupure": true     send half the stream, then drop the connection
// The stream is written in small pieces of varying size (1 to 13 bytes), so that events, lines
// and UTF-8 sequences arrive split at odd places. Without a step left: 500 {"detail": {...}}.
//
// Served over HTTPS only, with a certificate of a test authority made for this fixture: clients
// trust it through VELQUIN_CA_FILE = fichier_ca().
//
// Account: one user (EMAIL, MOT_DE_PASSE) whose valid tokens are kept; a bad token gets 401 with
// auth_required. The device flow answers "pending" `attentes` times, then "approved" with a new
// token.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "serveurs/autorite_test.hpp"
#include "serveurs/serveur_local.hpp"
#include "velquin/support/json.hpp"

namespace velquin::tests {

class FixtureCloud {
 public:
  static constexpr const char* EMAIL = "ada@exemple.fr";
  static constexpr const char* MOT_DE_PASSE = "motdepasse-fixture";

  explicit FixtureCloud(support::Json script = support::Json::array(), int port = 0);
  ~FixtureCloud();
  FixtureCloud(const FixtureCloud&) = delete;
  FixtureCloud& operator=(const FixtureCloud&) = delete;

  std::string hote() const { return serveur_.hote(); }  // "https://127.0.0.1:PORT"
  int port() const { return serveur_.port(); }
  // The authority's certificate, for VELQUIN_CA_FILE.
  std::string fichier_ca() const { return autorite_.certificat_ca().string(); }

  // Thread-safe, usable while requests are served.
  void ajouter(support::Json etape);
  void repeter(bool en_boucle);
  // A token that the service accepts from now on (as if a login had made it).
  std::string creer_jeton();
  void revoquer(const std::string& jeton);
  void definir_modeles(support::Json modeles);  // the "models" array of both listings
  void definir_usage(support::Json usage);
  void definir_appareil(int attentes, int interval, int expires_in, std::string verification = "");
  // The e-mail the account answers with (/me, the device flow), and the token the device flow hands
  // out instead of a new one; both as given, controls included.
  void definir_compte(std::string email, std::optional<std::string> jeton_appareil = std::nullopt);
  void definir_journal(std::function<void(const std::string&)> journal);

  std::vector<support::Json> requetes() const;     // parsed chat bodies, in arrival order
  std::vector<std::string> commits() const;        // turn_id of every commit, in order
  std::vector<std::string> aborts() const;         // turn_id of every abort, in order
  std::vector<std::string> autorisations() const;  // every Authorization header received
  std::size_t nb_sondages() const;                 // device token polls
  std::size_t nb_deconnexions() const;
  // Commits to refuse with 503 from now on (each refusal uses one).
  void refuser_commits(int nombre);

 private:
  void installer_routes();
  bool jeton_valide(const httplib::Request& requete);
  void ecrire_journal(const std::string& ligne) const;
  support::Json tirer();

  mutable std::mutex mutex_;
  std::vector<support::Json> script_;
  std::size_t suivante_ = 0;
  bool en_boucle_ = false;
  std::set<std::string> jetons_;
  std::size_t nb_jetons_ = 0;
  support::Json modeles_;
  support::Json usage_;
  int attentes_ = 1;
  int interval_ = 1;
  int expires_in_ = 30;
  std::string verification_;
  std::string email_ = EMAIL;
  std::optional<std::string> jeton_appareil_;
  std::size_t nb_sondages_ = 0;
  std::size_t nb_deconnexions_ = 0;
  int commits_refuses_ = 0;
  std::vector<support::Json> requetes_;
  std::vector<std::string> commits_;
  std::vector<std::string> aborts_;
  std::vector<std::string> autorisations_;
  std::function<void(const std::string&)> journal_;
  // In this order: the folder holds the authority's files, which the server reads.
  struct Dossier {
    Dossier();
    ~Dossier();
    Dossier(const Dossier&) = delete;
    Dossier& operator=(const Dossier&) = delete;
    std::filesystem::path chemin;
  } dossier_;
  AutoriteTest autorite_{dossier_.chemin};
  ServeurLocal serveur_{autorite_};
};

}  // namespace velquin::tests
