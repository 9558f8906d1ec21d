/*
 * Checks how a model failure, made of a message and a code that may be empty, is classified and
 * turned into advice for the user. One table puts its rows through three predicates, the other
 * through ask_error_hint, which also takes a model name. A failing row is identified by its
 * message.
 */
#include "velquin/agent/erreurs_modele.hpp"

#include <gtest/gtest.h>

namespace velquin::agent {
namespace {

TEST(ClassifieursErreur, Table) {
  struct Cas {
    const char* message;
    const char* code;
    bool json, serveur, contexte;
  };
  // The three answers are independent: the first row is both a JSON failure and a server failure.
  // "invalid character" is not enough by itself, as the third row stays false everywhere.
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
    const ErreurModele erreur(c.message, c.code);
    EXPECT_EQ(json_outil_invalide(erreur), c.json) << c.message;
    EXPECT_EQ(_erreur_serveur(erreur), c.serveur) << c.message;
    EXPECT_EQ(_contexte_trop_gros(erreur), c.contexte) << c.message;
  }
}

// Where several conditions hold, the rows fix which one wins: quota_exceeded beats the status 500
// in its message, and broken JSON beats that same status. The pull hint names the model passed as
// second argument, not the 'autre:7b' quoted in the message.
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
       "Le modèle a cassé le JSON d'un outil. Réessaie avec des modifications plus courtes, ou change de modèle "
       "(/model)."},
      {"boom (status code: 500)", "", "Le serveur du modèle a refusé la requête. Réessaie, ou /reset si ça se répète."},
      {"model 'autre:7b' not found (status code: 404)", "", "ollama pull ministral-3:3b"},
      {"Ollama ne répond pas (connection refused)", "", "Démarre Ollama (ollama serve), puis réessaie."},
      {"délai (timed out)", "", "Démarre Ollama (ollama serve), puis réessaie."},
      {"autre chose", "", ""},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(ask_error_hint(ErreurModele(c.message, c.code), "ministral-3:3b"), c.indice) << c.message;
  }
  // A plain std::runtime_error, which carries no code, is accepted too, and capitals do not
  // prevent the match.
  EXPECT_EQ(ask_error_hint(std::runtime_error("Connection Refused"), "m"), "Démarre Ollama (ollama serve), puis réessaie.");
}

}  // namespace
}  // namespace velquin::agent
