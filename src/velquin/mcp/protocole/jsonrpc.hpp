#pragma once
// JSON-RPC 2.0 messages as MCP exchanges them: requests with an id, notifications without one, and
// responses carrying either a result or an error.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "velquin/support/json.hpp"

namespace velquin::mcp::protocole {

using support::Json;

inline constexpr int METHODE_INCONNUE = -32601;
inline constexpr int ERREUR_ANALYSE = -32700;

// A failure of the exchange with a server (transport, protocol, time limit), with a French message.
class ErreurMcp : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Genre { requete, notification, reponse, invalide };

Genre genre(const Json& message);

Json requete(long long id, std::string_view methode, Json params);
Json notification(std::string_view methode);
Json reponse(const Json& id, Json resultat);
Json reponse_erreur(const Json& id, int code, std::string_view message);

// The text of an error object of a response: "erreur {code} : {message}".
std::string texte_erreur(const Json& erreur);

// A message as the peer wrote it; nothing for a text that is not JSON. A response refused for its
// nesting becomes an error response to the same request, so that the call fails at once with the
// reason rather than at its time limit.
std::optional<Json> lire_message(std::string_view texte);

// One line of compact JSON, without a line feed (the stdio framing relies on it).
std::string ecrire_message(const Json& message);

}  // namespace velquin::mcp::protocole
