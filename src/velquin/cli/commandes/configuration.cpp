/*
 * Answers /config with one message that puts the values the agent and session hold beside the
 * matching environment variables. The two sets are read separately, so they can differ: a variable
 * shows what the process environment holds now, or the built-in default when it is unset. Nothing
 * is changed here.
 */
#include "velquin/cli/commandes/configuration.hpp"

#include <cstdlib>

#include "velquin/cli/commandes/affichage.hpp"
#include "velquin/reglages/constantes.hpp"
#include "velquin/support/assainir.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::commandes {

namespace {

// Only an unset variable gives the default: one set to the empty string is shown as empty.
std::string variable_ou(const char* nom, const std::string& defaut) {
  const char* valeur = std::getenv(nom);
  return valeur ? std::string(valeur) : defaut;
}

}  // namespace

void config(Session& session, const Args& args) {
  // No argument counts as "show", and case is ignored, so "/config SHOW" works too.
  const std::string sous = args.empty() ? "show" : support::minuscules(args.front());
  if (sous != "show") {
    out("Sous-commande inconnue — show", true);
    return;
  }
  const agent::Agent& agent = session.agent;
  const std::string lignes[] = {
      "model           : " + session.agent.modele(),
      "ollama_host     : " + session.ollama_host,
      "workspace       : " + support::assainir_si_terminal(agent.workspace().string()),
      "max_tool_rounds : " + std::to_string(agent.tours_max()),
      "context_char_budget : " + std::to_string(agent.budget_contexte()),
      "ask_char_budget : " + std::to_string(agent.budget_ask()) + " (0 = désactivé)",
      "OLLAMA_MODEL    : " + variable_ou("OLLAMA_MODEL", reglages::MODELE_DEFAUT),
      "OLLAMA_HOST     : " + variable_ou("OLLAMA_HOST", reglages::HOTE_DEFAUT),
      "MAX_TOOL_ROUNDS : " + variable_ou("MAX_TOOL_ROUNDS", std::to_string(reglages::MAX_TOOL_ROUNDS_DEFAUT)),
      "CONTEXT_CHAR_BUDGET : " +
          variable_ou("CONTEXT_CHAR_BUDGET", std::to_string(reglages::CONTEXT_CHAR_BUDGET_DEFAUT)),
      "ASK_CHAR_BUDGET : " +
          variable_ou("ASK_CHAR_BUDGET", std::to_string(reglages::ASK_CHAR_BUDGET_DEFAUT)) + " (0 = off)",
  };
  std::string texte;
  // The newline goes before each line but the first, so the message has no trailing one.
  for (const auto& ligne : lignes) texte += (texte.empty() ? "" : "\n") + ligne;
  out(texte);
}

}  // namespace velquin::cli::commandes
