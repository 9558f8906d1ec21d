#pragma once
// The cloud service's HTTP interface as the program relies on it: paths, headers, the fields read
// from its answers and the error codes the program reacts to. The client itself is built on these.

#include <cstdint>
#include <string>
#include <string_view>

namespace velquin::cloud::service_cloud {

// Paths appended to the service's base URL.
inline constexpr std::string_view CHEMIN_CHAT = "/api/cloud/chat";  // POST, token, event stream
inline constexpr std::string_view CHEMIN_TOUR_COMMIT = "/api/cloud/turns/commit";  // POST, token
inline constexpr std::string_view CHEMIN_TOUR_ABORT = "/api/cloud/turns/abort";    // POST, token
inline constexpr std::string_view CHEMIN_MODELES = "/api/cloud/models";            // GET, token
inline constexpr std::string_view CHEMIN_MODELES_PUBLICS = "/api/public/models";   // GET
inline constexpr std::string_view CHEMIN_CONNEXION = "/api/auth/login";            // POST
inline constexpr std::string_view CHEMIN_INSCRIPTION = "/api/auth/register";       // POST
inline constexpr std::string_view CHEMIN_DECONNEXION = "/api/auth/logout";         // POST, token
inline constexpr std::string_view CHEMIN_MOI = "/api/auth/me";             // GET, token; 401 = expired
inline constexpr std::string_view CHEMIN_USAGE = "/api/cloud/usage";       // GET, token
inline constexpr std::string_view CHEMIN_PORTAIL = "/api/billing/portal";  // POST {}, token
inline constexpr std::string_view CHEMIN_APPAREIL = "/api/cli/device";     // POST {}
inline constexpr std::string_view CHEMIN_APPAREIL_JETON = "/api/cli/device/token";  // POST {device_code}

inline constexpr std::string_view TYPE_JSON = "application/json";
inline constexpr std::string_view TYPE_FLUX = "text/event-stream";
inline constexpr std::string_view PREFIXE_AUTORISATION = "Bearer ";

// Events of the chat stream.
inline constexpr std::string_view EVENEMENT_DELTA = "delta";   // content, tool_calls
inline constexpr std::string_view EVENEMENT_FIN = "done";      // message {content, tool_calls}
inline constexpr std::string_view EVENEMENT_ERREUR = "error";  // message, error

// Error codes sent by the service (in `error`, at the top of the body or inside `detail`).
namespace codes {
inline constexpr std::string_view AUTH_REQUIRED = "auth_required";
inline constexpr std::string_view QUOTA_EXCEEDED = "quota_exceeded";
inline constexpr std::string_view CONTEXT_TOO_LARGE = "context_too_large";
inline constexpr std::string_view REQUEST_TOO_LARGE = "request_too_large";
inline constexpr std::string_view INVALID_TOOLS = "invalid_tools";
inline constexpr std::string_view PAST_DUE = "past_due";
inline constexpr std::string_view CLOUD_DISABLED = "cloud_disabled";
inline constexpr std::string_view NO_SUBSCRIPTION = "no_subscription";
inline constexpr std::string_view SUBSCRIPTION_CANCELED = "subscription_canceled";
inline constexpr std::string_view SUBSCRIPTION_INACTIVE = "subscription_inactive";
}  // namespace codes

// One entry of /api/cloud/models or /api/public/models.
struct ModeleCloud {
  std::string model;
  bool upgrade = false;
};

// GET /api/cloud/usage.
struct UsageCloud {
  std::int64_t percent_bps = 0;
  std::string status;
  std::string plan_name;  // else plan_id
  std::int64_t used_microusd = 0;
  std::int64_t remaining_microusd = 0;
  std::string current_period_end;
};

// POST /api/cli/device.
struct DemandeAppareil {
  std::string device_code;
  std::string verification_uri_complete;
  std::int64_t interval = 0;
  std::int64_t expires_in = 0;
};

// POST /api/cli/device/token.
struct ReponseJetonAppareil {
  std::string status;  // "pending" or "approved"
  std::string token;
  std::string email;  // user.email
};

}  // namespace velquin::cloud::service_cloud
