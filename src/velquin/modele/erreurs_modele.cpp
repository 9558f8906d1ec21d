#include "velquin/modele/erreurs_modele.hpp"

#include <array>

#include "velquin/support/texte_unicode.hpp"

namespace velquin::modele {

namespace {

constexpr std::array<std::string_view, 10> MARQUEURS_JSON_CASSE = {
    "invalid character",      "invalid json",     "jsondecode",       "unterminated string",
    "in string literal",      "in string escape", "after object key", "looking for beginning",
    "unexpected end of json", "control character"};

// What tells that the server could not be reached, in a message that says nothing more precise.
constexpr std::array<std::string_view, 4> MARQUES_INJOIGNABLE = {"connection refused", "connect", "timed out",
                                                                 "could not resolve host"};
constexpr std::string_view MARQUE_STATUT = "status code: ";

struct Lecture {
  std::string message;  // lower-cased
  std::string code;
  int statut = 0;  // the HTTP status, 0 when the server gave none
  std::optional<support::EchecHttp> transport;
  std::string detail;  // lower-cased
};

bool contient(const std::string& texte, std::string_view morceau) {
  return texte.find(morceau) != std::string::npos;
}

// The N of "status code: N", the form every Ollama HTTP error takes, for errors that do not carry
// their status as a field; 0 when absent.
int statut_du_message(const std::string& message) {
  const auto pos = message.rfind(MARQUE_STATUT);
  if (pos == std::string::npos) return 0;
  int statut = 0;
  for (std::size_t i = pos + MARQUE_STATUT.size(); i < message.size() && statut < 1000; ++i) {
    if (message[i] < '0' || message[i] > '9') break;
    statut = statut * 10 + (message[i] - '0');
  }
  return statut;
}

Lecture lire(const std::exception& erreur) {
  Lecture l{support::minuscules(erreur.what()), "", 0, std::nullopt, ""};
  if (const auto* modele = dynamic_cast<const ErreurModele*>(&erreur)) {
    l.code = modele->code();
    l.statut = modele->statut();
    l.transport = modele->transport();
    l.detail = support::minuscules(modele->detail());
  }
  if (l.statut == 0 && !l.transport) l.statut = statut_du_message(l.message);
  return l;
}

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

// A call that got no answer has neither a broken tool call nor a server's refusal to show.
bool json_casse(const Lecture& l) {
  if (l.transport || !contient_un(l.message, MARQUEURS_JSON_CASSE)) return false;
  if (l.statut == 500 || l.statut == 400) return true;
  return contient(l.message, "json");
}

bool serveur(const Lecture& l) {
  return !l.transport && (l.statut == 500 || contient(l.message, "internal server error"));
}

// With a status at hand, only a 404 or the server's own "not found" means a missing model: a "404"
// elsewhere in the text belongs to a model or host name.
bool modele_absent(const Lecture& l) {
  if (l.transport) return false;
  if (l.statut != 0) return l.statut == 404 || contient(l.message, "not found");
  return contient(l.message, "not found") || contient(l.message, "404");
}

// A transport failure is judged by its kind, never by its message, which names the host.
bool injoignable(const Lecture& l) {
  using support::EchecHttp;
  if (!l.transport) return contient_un(l.message, MARQUES_INJOIGNABLE);
  switch (*l.transport) {
    case EchecHttp::connexion_refusee:
    case EchecHttp::hote_inconnu:
    case EchecHttp::delai_depasse:
    case EchecHttp::coupure:
      return true;
    case EchecHttp::autre:
      return contient_un(l.detail, MARQUES_INJOIGNABLE);
    case EchecHttp::annule:
    case EchecHttp::trop_gros:
      break;
  }
  return false;
}

}  // namespace

bool json_outil_invalide(const std::exception& erreur) { return json_casse(lire(erreur)); }

bool erreur_serveur(const std::exception& erreur) { return serveur(lire(erreur)); }

bool contexte_trop_gros(const std::exception& erreur) {
  const Lecture l = lire(erreur);
  return code_parmi(l.code, {"context_too_large", "request_too_large"}) ||
         contient_un(l.message, std::array<std::string_view, 4>{"trop de messages", "trop volumineuse",
                                                                "plafond de l'offre", "plafond par appel"});
}

std::string ask_error_hint(const std::exception& erreur, std::string_view modele) {
  const Lecture l = lire(erreur);
  if (code_parmi(l.code, {"context_too_large", "request_too_large"}) ||
      contient(l.message, "trop de messages")) {
    return "Ce prompt n'est pas décompté.";
  }
  if (l.code == "quota_exceeded")
    return "Ce prompt n'est pas décompté. Le mode local n'est pas concerné. /model list";
  if (l.code == "invalid_tools")
    return "Trop d'outils MCP pour Cloud. /mcp tools puis /mcp disable <serveur>.";
  if (code_parmi(l.code, {"past_due", "auth_required", "cloud_disabled", "no_subscription",
                          "cloud_unreachable", "subscription_canceled", "subscription_inactive"})) {
    return "Le mode local reste disponible.";
  }
  if (json_casse(l)) {
    return "Le modèle a cassé le JSON d'un outil. Réessaie avec des modifications plus courtes, ou change de "
           "modèle (/model).";
  }
  if (serveur(l)) return "Le serveur du modèle a refusé la requête. Réessaie, ou /reset si ça se répète.";
  if (modele_absent(l)) return "ollama pull " + std::string(modele);
  if (injoignable(l)) return "Démarre Ollama (ollama serve), puis réessaie.";
  return "";
}

}  // namespace velquin::modele
