#pragma once
// The program's side of the cloud service: the session file that remembers the account and the
// service address, the base URL and the token in use, and one JSON request with the program's
// error wording. The token never occurs in a message.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velquin/modele/erreurs_modele.hpp"
#include "velquin/support/http.hpp"
#include "velquin/support/json.hpp"

namespace velquin::cloud {

using support::Json;

// The service's public address, used when neither the environment nor the session names another.
inline constexpr std::string_view URL_CLOUD_PUBLIQUE = "https://cloud.velquin.dev";

// A cloud failure, its message ready to show. The HTTP status is kept apart from the one the
// classifiers read: a cloud error is judged by its code and its message only.
class CloudError : public modele::ErreurModele {
 public:
  explicit CloudError(const std::string& message, std::string code = "cloud_error", int status = 0)
      : modele::ErreurModele(message, std::move(code)), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// ~/.velquin/cloud-session.json: {"email", "api_url"}; an older layout also held "token".
std::filesystem::path fichier_session();
// The session object; a missing, unreadable or non-object file reads as {}.
Json lire_session();
// Why ecrire_session refused a token.
inline constexpr const char* JETON_INADMISSIBLE =
    "jeton reçu invalide (seuls les caractères ASCII visibles sont admis)";

// Every key but "token" to the file (0600); the token, trimmed, to the vault instead. Throws
// std::invalid_argument (JETON_INADMISSIBLE) before writing anything when a "token" is given that
// cloud::coffre::jeton_admissible refuses, blank included; std::system_error when a file cannot be written.
void ecrire_session(const Json& session);
// Erases the vault's token and the session file.
void oublier_session() noexcept;

// VELQUIN_CLOUD_URL, else the session's api_url unless it names this machine (the file is then
// rewritten with the public address), else the public address; without trailing "/".
std::string url_cloud();
// VELQUIN_CLOUD_TOKEN, else the vault's, else a legacy token of the session file (moved to the
// vault on the way), else "".
std::string jeton_cloud();

struct ReponseCloud {
  long status = 0;
  std::optional<Json> corps;  // none for an empty body; {"message": ...} for a body that is not JSON
};

struct OptionsAppel {
  std::optional<std::string> base_url;  // default url_cloud()
  std::chrono::milliseconds delai{30'000};
};

// One JSON request; `corps` sent as JSON when given, `jeton` as Authorization when not empty. An
// error status is a response; a transport failure throws CloudError with code cloud_unreachable.
ReponseCloud appel_cloud(const std::string& methode, std::string_view chemin,
                         const std::optional<Json>& corps = std::nullopt, const std::string& jeton = "",
                         const OptionsAppel& options = {});

// The CloudError an error response stands for (its body, or its "detail" object).
CloudError erreur_de_reponse(long status, const std::optional<Json>& corps);

// The unreachable-service error for a transport failure, with the system's reason.
CloudError erreur_injoignable(const support::ErreurHttp& erreur);

// Plain HTTP only to this machine (support::adresse_autorisee): the token must never cross a
// network in clear. Throws CloudError otherwise.
void verifier_adresse(const std::string& url);

}  // namespace velquin::cloud
