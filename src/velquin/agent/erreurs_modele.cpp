/*
 * Reduces an exception to a lower-cased message and a code, then matches them against fixed
 * substrings and code lists. The three predicates answer yes or no for one kind of failure, while
 * ask_error_hint tries the kinds in order and returns at the first match. No state is kept: each
 * public function reads the exception again through lire.
 */
#include "velquin/agent/erreurs_modele.hpp"

#include <array>

#include "velquin/support/texte_unicode.hpp"

namespace velquin::agent {

namespace {

// Must stay in lower case, since they are searched in a lower-cased message. json_casse asks for a
// second sign besides one of these.
constexpr std::array<std::string_view, 10> _MARQUEURS_JSON_CASSE = {
    "invalid character", "invalid json",          "jsondecode",       "unterminated string", "in string literal",
    "in string escape",  "after object key",      "looking for beginning", "unexpected end of json", "control character"};

struct Lecture {
  std::string message;  // lower-cased
  // Kept in its original case and compared whole; empty for an exception that is not an
  // ErreurModele.
  std::string code;
};

Lecture lire(const std::exception& erreur) {
  // The cast on a pointer gives null for other exception types instead of throwing.
  const auto* modele = dynamic_cast<const ErreurModele*>(&erreur);
  return {support::minuscules(erreur.what()), modele ? modele->code() : ""};
}

bool contient(const std::string& texte, std::string_view morceau) { return texte.find(morceau) != std::string::npos; }

template <typename Liste>
bool contient_un(const std::string& texte, const Liste& morceaux) {
  for (std::string_view morceau : morceaux) {
    if (contient(texte, morceau)) return true;
  }
  return false;
}

bool code_parmi(const std::string& code, std::initializer_list<std::string_view> codes) {
  for (auto c : codes) {
    if (code == c) return true;
  }
  return false;
}

bool json_casse(const Lecture& l) {
  if (!contient_un(l.message, _MARQUEURS_JSON_CASSE)) return false;
  // "invalid character" alone proves nothing: it counts with a 400 or 500 status, or when the
  // message also says "json". "unexpected end of json" meets that last test by itself.
  if (contient(l.message, "status code: 500") || contient(l.message, "status code: 400")) return true;
  return contient(l.message, "json");
}

bool serveur(const Lecture& l) {
  return contient(l.message, "status code: 500") || contient(l.message, "internal server error");
}

}  // namespace

bool json_outil_invalide(const std::exception& erreur) { return json_casse(lire(erreur)); }

bool _erreur_serveur(const std::exception& erreur) { return serveur(lire(erreur)); }

bool _contexte_trop_gros(const std::exception& erreur) {
  const Lecture l = lire(erreur);
  return code_parmi(l.code, {"context_too_large", "request_too_large"}) ||
         contient_un(l.message, std::array<std::string_view, 4>{"trop de messages", "trop volumineuse",
                                                                 "plafond de l'offre", "plafond par appel"});
}

std::string ask_error_hint(const std::exception& erreur, std::string_view modele) {
  const Lecture l = lire(erreur);
  if (code_parmi(l.code, {"context_too_large", "request_too_large"}) || contient(l.message, "trop de messages")) {
    return "Ce prompt n'est pas décompté.";
  }
  if (l.code == "quota_exceeded") return "Ce prompt n'est pas décompté. Le mode local n'est pas concerné. /model list";
  if (l.code == "invalid_tools") return "Trop d'outils MCP pour Cloud. /mcp tools puis /mcp disable <serveur>.";
  if (code_parmi(l.code, {"past_due", "auth_required", "cloud_disabled", "no_subscription", "cloud_unreachable",
                          "subscription_canceled", "subscription_inactive"})) {
    return "Le mode local reste disponible.";
  }
  // Must precede the server test: "status code: 500 ... invalid character" satisfies both, and the
  // JSON hint is the more precise one.
  if (json_casse(l)) {
    return "Le modèle a cassé le JSON d'un outil. Réessaie avec des modifications plus courtes, ou change de modèle (/model).";
  }
  if (serveur(l)) return "Le serveur du modèle a refusé la requête. Réessaie, ou /reset si ça se répète.";
  // Message tests come after the code tests, so an error with a listed code never gets an Ollama
  // hint.
  if (contient(l.message, "not found") || contient(l.message, "404")) return "ollama pull " + std::string(modele);
  if (contient_un(l.message, std::array<std::string_view, 3>{"connection refused", "connect", "timed out"})) {
    return "Démarre Ollama (ollama serve), puis réessaie.";
  }
  return "";
}

}  // namespace velquin::agent
