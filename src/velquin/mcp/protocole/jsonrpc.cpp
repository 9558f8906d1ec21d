/*
 * Builds, parses and classifies the JSON-RPC messages exchanged with a server, with no state kept
 * between calls. Outgoing messages are built as Json values and become text in ecrire_message.
 * Incoming text passes through lire_message, and the session then uses genre to answer it, match
 * it to a waiting call or drop it.
 */
#include "velquin/mcp/protocole/jsonrpc.hpp"

namespace velquin::mcp::protocole {

namespace {

// A null or fractional id, such as 1.5, does not count as an id.
bool identifiant_valide(const Json& id) { return id.is_string() || id.is_number_integer(); }

}  // namespace

Genre genre(const Json& message) {
  if (!message.is_object()) return Genre::invalide;
  const auto methode = message.find("method");
  const auto id = message.find("id");
  const bool avec_id = id != message.end() && identifiant_valide(*id);
  // Tested before the result, so a message with both "method" and "result" is never taken for a
  // response. With an unusable id it is a notification, which the session leaves unanswered.
  if (methode != message.end() && methode->is_string()) return avec_id ? Genre::requete : Genre::notification;
  if (avec_id && (message.contains("result") || message.contains("error"))) return Genre::reponse;
  return Genre::invalide;
}

Json requete(long long id, std::string_view methode, Json params) {
  Json message{{"jsonrpc", "2.0"}, {"id", id}, {"method", std::string(methode)}};
  // Null params leave the member out instead of sending "params": null.
  if (!params.is_null()) message["params"] = std::move(params);
  return message;
}

Json notification(std::string_view methode) {
  return Json{{"jsonrpc", "2.0"}, {"method", std::string(methode)}};
}

Json reponse(const Json& id, Json resultat) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(resultat)}};
}

Json reponse_erreur(const Json& id, int code, std::string_view message) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", std::string(message)}}}};
}

std::string texte_erreur(const Json& erreur) {
  // A server may put a bare value where the error object belongs; it is still quoted.
  if (!erreur.is_object()) return "erreur " + support::texte_de(erreur);
  const auto code = erreur.find("code");
  const auto message = erreur.find("message");
  std::string texte = "erreur";
  if (code != erreur.end()) texte += " " + support::texte_de(*code);
  if (message != erreur.end()) texte += " : " + support::texte_de(*message);
  return texte;
}

std::optional<Json> lire_message(std::string_view texte) {
  support::LectureJson lu = support::analyser_json(texte);
  if (!lu.trop_imbrique) return std::move(lu.valeur);
  // Only a response: a request of the server may reuse an id of ours, and must not answer our call.
  const Json membres = support::membres_simples(texte);
  const auto id = membres.find("id");
  if (id == membres.end() || !identifiant_valide(*id) || membres.contains("method")) return std::nullopt;
  // Keeping the id lets the session match this error to the call that waits for it.
  return reponse_erreur(*id, ERREUR_ANALYSE, support::JSON_TROP_IMBRIQUE);
}

std::string ecrire_message(const Json& message) { return support::ecrire_json(message); }

}  // namespace velquin::mcp::protocole
