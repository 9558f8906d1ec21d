/*
 * Builds one Constantes value from environment variables, with a built-in default behind each
 * setting. Text settings pass through texte and numeric ones through nombre, which leaves parsing
 * to entier and reports bad input on the given stream. constantes() keeps its first result, so
 * later environment changes go unseen.
 */
#include "velquin/reglages/constantes.hpp"

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "velquin/support/texte_unicode.hpp"

namespace velquin::reglages {

namespace {

std::optional<std::string> variable(const char* nom) {
  const char* valeur = std::getenv(nom);
  if (!valeur) return std::nullopt;
  // Copied because a later setenv may invalidate the pointer getenv returned.
  return std::string(valeur);
}

// A blank value counts as unset and gives no warning, whereas nombre warns about one.
std::string texte(const char* nom, const char* defaut) {
  auto valeur = variable(nom);
  return valeur && !support::est_blanc(*valeur) ? support::rogner(*valeur) : defaut;
}

std::optional<long> entier(std::string_view brut) {
  std::string texte = support::rogner(brut);
  std::string_view vue = texte;
  // from_chars accepts a leading minus but not a plus, so "+40" must lose its sign first.
  if (!vue.empty() && vue.front() == '+') vue.remove_prefix(1);
  long valeur = 0;
  const auto [fin, erreur] = std::from_chars(vue.data(), vue.data() + vue.size(), valeur);
  // "40s" parses as 40 but stops at the "s", so fin rejects it; a number too large for long sets
  // erreur.
  if (vue.empty() || erreur != std::errc() || fin != vue.data() + vue.size()) return std::nullopt;
  return valeur;
}

// Zero and negative numbers are returned as read.
long nombre(const char* nom, long defaut, std::ostream& avertissements) {
  auto valeur = variable(nom);
  if (!valeur) return defaut;
  if (auto lu = entier(*valeur)) return *lu;
  avertissements << "velquin : " << nom << " n'est pas un nombre entier (« " << support::reparer_utf8(*valeur)
                 << " ») ; valeur par défaut " << defaut << " utilisée.\n";
  return defaut;
}

}  // namespace

Constantes lire_constantes(std::ostream& avertissements) {
  // Braced initialisers run in order, so warnings follow field order.
  return Constantes{
      .DEFAULT_MODEL = texte("OLLAMA_MODEL", MODELE_DEFAUT),
      .DEFAULT_HOST = texte("OLLAMA_HOST", HOTE_DEFAUT),
      .MAX_TOOL_ROUNDS = nombre("MAX_TOOL_ROUNDS", MAX_TOOL_ROUNDS_DEFAUT, avertissements),
      .MAX_MALFORMED_RETRIES = nombre("MAX_MALFORMED_RETRIES", 3, avertissements),
      .MAX_CONTEXT_RETRIES = nombre("MAX_CONTEXT_RETRIES", 3, avertissements),
      .CONTEXT_CHAR_BUDGET = nombre("CONTEXT_CHAR_BUDGET", CONTEXT_CHAR_BUDGET_DEFAUT, avertissements),
      .ASK_CHAR_BUDGET = nombre("ASK_CHAR_BUDGET", ASK_CHAR_BUDGET_DEFAUT, avertissements),
      .MAX_MESSAGES_ENVOI = nombre("MAX_MESSAGES_ENVOI", 320, avertissements),
      .CLOUD_TIMEOUT = nombre("VELQUIN_CLOUD_TIMEOUT", CLOUD_TIMEOUT_DEFAUT, avertissements),
  };
}

const Constantes& constantes() {
  // Initialised once even when threads race here, so warnings are not repeated.
  static const Constantes lues = lire_constantes(std::cerr);
  return lues;
}

}  // namespace velquin::reglages
