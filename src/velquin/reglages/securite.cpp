/*
 * Turns command-line options and environment variables into the final safety switches: read-only
 * mode, sandbox request, backend and network access. resoudre_interrupteurs runs the smaller
 * resolvers in order of dependency, because whether the sandbox is in force follows from both the
 * request and the backend preference. No result is kept here between calls.
 */
#include "velquin/reglages/securite.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "velquin/filesystem/operations/sandbox.hpp"
#include "velquin/support/texte_unicode.hpp"
#include "velquin/support/variables_env.hpp"

namespace velquin::reglages {

bool est_outil_mutation(std::string_view nom) {
  return std::find(OUTILS_MUTATION.begin(), OUTILS_MUTATION.end(), nom) != OUTILS_MUTATION.end();
}

bool drapeau_env(const char* nom) { return support::interrupteur_env(nom).value_or(false); }

bool lecture_seule_demandee(bool option_read_only) {
  return option_read_only || drapeau_env("VELQUIN_READ_ONLY");
}

std::optional<bool> sandbox_demande(bool option_sandbox, bool option_no_sandbox) {
  if (option_no_sandbox) return false;
  if (option_sandbox) return true;
  return support::interrupteur_env("VELQUIN_SANDBOX");
}

std::optional<std::string> sandbox_backend_demande(std::string_view option_backend) {
  std::string choix = support::minuscules(support::rogner(option_backend));
  // An option left at "auto" yields to the variable: "auto" with VELQUIN_SANDBOX_BACKEND set to "
  // Foo " gives "foo".
  if (choix.empty() || choix == "auto") {
    const char* variable = std::getenv("VELQUIN_SANDBOX_BACKEND");
    // getenv returns null for an unset variable, and no text may be built from null; "auto" stands
    // in and ends as nullopt below.
    choix = support::minuscules(support::rogner(variable ? variable : "auto"));
  }
  if (choix.empty() || choix == "auto") return std::nullopt;
  return choix;
}

namespace {

std::optional<std::string> backend_choisi(const std::optional<std::string>& preference) {
  return filesystem::operations::choisir_backend(preference.value_or("auto"));
}

}  // namespace

bool sandbox_effectif(std::optional<bool> demande, const std::optional<std::string>& preference) {
  // An empty optional equals neither false nor true, so an automatic request passes both tests and
  // reaches the lines below.
  if (demande == false) return false;
  // Even a forced request is in force only if a backend is found.
  if (demande == true) return backend_choisi(preference).has_value();
  if (support::interrupteur_env("VELQUIN_SANDBOX") == false) return false;
  return filesystem::operations::sandbox_disponible();
}

bool sandbox_network_autorise(bool option_no_net) {
  // An unset or unrecognised variable gives nothing, which differs from false, so the network
  // stays allowed by default.
  return !option_no_net && support::interrupteur_env("VELQUIN_SANDBOX_NETWORK") != false;
}

std::string libelle_sandbox(std::optional<bool> demande, const std::optional<std::string>& preference) {
  if (!sandbox_effectif(demande, preference)) return "";
  return backend_choisi(preference).value_or("");
}

Interrupteurs resoudre_interrupteurs(const OptionsSecurite& options) {
  Interrupteurs resultat;
  resultat.read_only = lecture_seule_demandee(options.read_only);
  auto& sandbox = resultat.options_sandbox;
  sandbox.sandbox = sandbox_demande(options.sandbox, options.no_sandbox);
  sandbox.sandbox_backend = sandbox_backend_demande(options.sandbox_backend);
  sandbox.sandbox_network = sandbox_network_autorise(options.sandbox_no_net);
  // Reads the two fields filled just above, so it must come after them.
  resultat.sandbox_effectif = sandbox_effectif(sandbox.sandbox, sandbox.sandbox_backend);
  // libelle_sandbox, without asking the search path again whether the sandbox is in force.
  if (resultat.sandbox_effectif)
    resultat.libelle_sandbox = backend_choisi(sandbox.sandbox_backend).value_or("");
  return resultat;
}

}  // namespace velquin::reglages
