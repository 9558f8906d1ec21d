#pragma once
// The model provider that sends chats to the cloud service as an event stream and accounts each
// user request as one turn. chat() may run on several threads at once (sub-agents share the
// provider); it reads the current turn and keeps nothing else between calls. The turn operations
// come from the top-level agent's thread and from cancel() on the watching thread.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velquin/cloud/client_cloud.hpp"
#include "velquin/modele/fournisseur.hpp"
#include "velquin/support/http.hpp"

namespace velquin::cloud {

// The stream of one chat as the service sends it: delta pieces, a final "done" payload, an error.
struct LectureFlux {
  std::string contenu;          // the delta contents, end to end
  Json appels = Json::array();  // the delta tool_calls, end to end
  std::optional<Json> fin;      // the last "done" object
  std::optional<Json> erreur;   // the last "error" object
  bool trop_gros = false;       // the deltas (text and tool calls) went over what is kept: given up
  bool trop_imbrique = false;   // an event nested deeper than any JSON read: given up
};

namespace detail {
// What the deltas of one answer may add up to before the stream is given up.
inline constexpr std::size_t CONTENU_MAX = 64u << 20;

// Feeds the stream piece by piece; the returned reader holds the state. Exposed for the tests and
// the benchmark.
class LecteurChat {
 public:
  // Past `contenu_max` bytes of text contents and tool calls the stream is given up.
  explicit LecteurChat(std::size_t contenu_max = CONTENU_MAX);
  ~LecteurChat();
  LecteurChat(const LecteurChat&) = delete;
  LecteurChat& operator=(const LecteurChat&) = delete;
  bool recevoir(std::string_view morceau);
  void terminer();
  // What the stream gave, taken once it has ended.
  LectureFlux prendre();

 private:
  struct Etat;
  std::unique_ptr<Etat> etat_;
};

// The reply {"message": {...}} a finished stream stands for; throws CloudError for an error event
// that came without a "done".
Json reponse_du_flux(LectureFlux lecture);
}  // namespace detail

class VelquinCloudProvider : public modele::Fournisseur, public modele::ComptableTours {
 public:
  struct Options {
    std::optional<std::string> base_url;
    std::optional<std::string> token;  // none: looked up for every call
    std::optional<double> timeout;     // seconds; default VELQUIN_CLOUD_TIMEOUT, else 180
  };
  explicit VelquinCloudProvider(Options options = {});

  Json chat(const std::string& model, const Json& messages, const std::vector<modele::Outil>& tools) override;
  // {"models": [{"model", "upgrade"}...]}; empty on any failure.
  Json list() override;
  // Makes a chat in flight fail at once (Ctrl-C); the turn operations are not affected.
  void close() override;
  modele::ComptableTours* tours() override { return this; }

  std::string ouvrir_tour() override;
  void clore_tour() override;
  void annuler_tour(const std::optional<std::string>& tour = std::nullopt) override;

  const std::string& base_url() const { return base_url_; }
  double timeout() const { return timeout_; }
  std::optional<std::string> tour_courant() const;

 private:
  std::string jeton() const;
  void commit(const std::string& tour) const;

  std::string base_url_;
  std::optional<std::string> token_;
  double timeout_;
  support::ClientHttp http_;
  mutable std::mutex mutex_;
  std::optional<std::string> tour_;
};

std::shared_ptr<VelquinCloudProvider> client_cloud();

// The timeout VELQUIN_CLOUD_TIMEOUT asks for (constantes()), in whole seconds without data; 180 when
// unset, not a whole number (with the settings' warning) or not positive.
double delai_cloud_defaut();

// A random version 4 UUID in its 36-character form.
std::string nouvel_uuid();

}  // namespace velquin::cloud
