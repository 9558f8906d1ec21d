#include "velquin/modele/erreurs_modele.hpp"

#include <gtest/gtest.h>

namespace velquin::modele {
namespace {

TEST(ClassifieursErreur, Table) {
  struct Cas {
    const char* message;
    const char* code;
    bool json, serveur, contexte;
  };
  const Cas cas[] = {
      {"error parsing tool call: invalid character 'x' (status code: 500)", "", true, true, false},
      {"unexpected end of JSON input", "", true, false, false},
      {"invalid character 'a' looking for beginning of value", "", false, false, false},
      {"unterminated string (status code: 400)", "", true, false, false},
      {"Internal Server Error", "", false, true, false},
      {"model 'x' not found (status code: 404)", "", false, false, false},
      {"Requête trop volumineuse pour ce modèle", "", false, false, true},
      {"quelconque", "request_too_large", false, false, true},
      {"Trop de messages", "", false, false, true},
  };
  for (const auto& c : cas) {
    const modele::ErreurModele erreur(c.message, c.code);
    EXPECT_EQ(json_outil_invalide(erreur), c.json) << c.message;
    EXPECT_EQ(erreur_serveur(erreur), c.serveur) << c.message;
    EXPECT_EQ(contexte_trop_gros(erreur), c.contexte) << c.message;
  }
}

TEST(AskErrorHint, PremiereConditionGagne) {
  struct Cas {
    const char* message;
    const char* code;
    const char* indice;
  };
  const Cas cas[] = {
      {"x", "context_too_large", "Ce prompt n'est pas décompté."},
      {"trop de messages dans la requête", "", "Ce prompt n'est pas décompté."},
      {"quota (status code: 500)", "quota_exceeded",
       "Ce prompt n'est pas décompté. Le mode local n'est pas concerné. /model list"},
      {"x", "invalid_tools", "Trop d'outils MCP pour Cloud. /mcp tools puis /mcp disable <serveur>."},
      {"x", "subscription_inactive", "Le mode local reste disponible."},
      {"invalid character in string literal (status code: 500)", "",
       "Le modèle a cassé le JSON d'un outil. Réessaie avec des modifications plus courtes, ou change de "
       "modèle "
       "(/model)."},
      {"boom (status code: 500)", "",
       "Le serveur du modèle a refusé la requête. Réessaie, ou /reset si ça se répète."},
      {"model 'autre:7b' not found (status code: 404)", "", "ollama pull ministral-3:3b"},
      {"Ollama ne répond pas (connection refused)", "", "Démarre Ollama (ollama serve), puis réessaie."},
      {"délai (timed out)", "", "Démarre Ollama (ollama serve), puis réessaie."},
      {"autre chose", "", ""},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(ask_error_hint(modele::ErreurModele(c.message, c.code), "ministral-3:3b"), c.indice)
        << c.message;
  }
  EXPECT_EQ(modele::ask_error_hint(std::runtime_error("Connection Refused"), "m"),
            "Démarre Ollama (ollama serve), puis réessaie.");
}

// The hint follows the error itself (its transport failure, its HTTP status, the server's text),
// never a model or host name that the message quotes.
TEST(AskErrorHint, SelonLErreurEtNonLesNoms) {
  using support::EchecHttp;
  const std::string pull = "ollama pull llama-404b";
  const std::string demarre = "Démarre Ollama (ollama serve), puis réessaie.";
  const std::string serveur =
      "Le serveur du modèle a refusé la requête. Réessaie, ou /reset si ça se répète.";
  struct Cas {
    const char* nom;
    modele::ErreurModele erreur;
    std::string indice;
  };
  const Cas cas[] = {
      {"nom d'hôte introuvable",
       modele::ErreurModele(
           "adresse Ollama introuvable : http://hote-inexistant.invalid:11434 (could not resolve host)",
           EchecHttp::hote_inconnu),
       demarre},
      {"connexion refusée, 404 dans l'hôte",
       modele::ErreurModele("Ollama ne répond pas sur http://10.0.0.404:11434 (connection refused)",
                            EchecHttp::connexion_refusee),
       demarre},
      {"délai dépassé, 404 dans l'hôte",
       modele::ErreurModele("Ollama n'a pas répondu à temps sur http://ollama-404.lan:11434 (timed out)",
                            EchecHttp::delai_depasse),
       demarre},
      {"autre échec : le texte de libcurl seul compte",
       modele::ErreurModele(
           "échec de l'appel à Ollama sur http://connect-404.lan:11434 : URL rejected: Bad hostname",
           EchecHttp::autre, "URL rejected: Bad hostname"),
       ""},
      {"autre échec de connexion",
       modele::ErreurModele("échec de l'appel à Ollama sur http://h:1 : SSL connect error", EchecHttp::autre,
                            "SSL connect error"),
       demarre},
      {"500 sur un modèle au nom en 404",
       modele::ErreurModele("error loading model llama-404b (status code: 500)", "", 500), serveur},
      {"400 sur un modèle au nom en 404",
       modele::ErreurModele("registry.ollama.ai/library/llama-404b does not support tools (status code: 400)",
                            "", 400),
       ""},
      {"503 sur un modèle au nom en 404",
       modele::ErreurModele("llama-404b: server busy, please try again (status code: 503)", "", 503), ""},
      {"vrai 404 : modèle absent",
       modele::ErreurModele("model 'llama-404b' not found (status code: 404)", "", 404), pull},
      {"404 sans texte du serveur", modele::ErreurModele("404 page not found (status code: 404)", "", 404),
       pull},
      {"statut lu dans le message", modele::ErreurModele("llama-404b (status code: 502)"), ""},
  };
  for (const auto& c : cas) EXPECT_EQ(ask_error_hint(c.erreur, "llama-404b"), c.indice) << c.nom;

  // Errors that carry nothing but their text.
  EXPECT_EQ(modele::ask_error_hint(std::runtime_error("Could not resolve host: ollama.lan"), "m"), demarre);
  EXPECT_EQ(modele::ask_error_hint(std::runtime_error("llama-404b refusé (status code: 400)"), "m"), "");
  EXPECT_EQ(modele::ask_error_hint(std::runtime_error("HTTP 404"), "m"), "ollama pull m");
}

}  // namespace
}  // namespace velquin::modele
