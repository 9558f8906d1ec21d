/*
 * Turns one configuration entry into a transport object, after passing it through the same
 * validation that saving applies. The validated copy decides the kind: a non-empty url gives HTTP
 * with its headers, anything else a child process with its arguments, environment and folder. A
 * refused entry leaves as an ErreurMcp carrying the validation message.
 */
#include "velquin/mcp/connexion.hpp"

#include "velquin/mcp/config.hpp"
#include "velquin/mcp/protocole/http_flux.hpp"
#include "velquin/mcp/protocole/stdio.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::mcp {

using support::Json;

namespace {

// A missing field or one that is not an object gives an empty map.
std::map<std::string, std::string> table(const Json& entree, const char* cle) {
  std::map<std::string, std::string> resultat;
  const auto trouve = entree.find(cle);
  if (trouve == entree.end() || !trouve->is_object()) return resultat;
  for (const auto& [nom, valeur] : trouve->items()) resultat[nom] = support::texte_de(valeur);
  return resultat;
}

}  // namespace

std::string transport_de(const Json& entree) { return champ_rogne(entree, "url").empty() ? "stdio" : "http"; }

// The files may have been written by hand or come with a project: what starts is what validation
// accepts, never the raw entry.
std::unique_ptr<protocole::Transport> ouvrir_transport(const Json& brute,
                                                       const std::optional<std::string>& workspace) {
  const auto validee = valider_entree(brute);
  if (const auto* echec = std::get_if<EchecConfig>(&validee)) throw protocole::ErreurMcp(echec->message);
  const Json& entree = std::get<Json>(validee);
  const std::string url = champ_rogne(entree, "url");
  if (!url.empty()) return std::make_unique<protocole::TransportHttp>(url, table(entree, "headers"));
  // Validation refuses an entry with neither url nor command, so the command is not empty from
  // here on.
  protocole::ParametresStdio parametres;
  parametres.command = champ_rogne(entree, "command");
  if (const auto args = entree.find("args"); args != entree.end() && args->is_array()) {
    for (const auto& arg : *args) parametres.args.push_back(support::texte_de(arg));
  }
  parametres.env = table(entree, "env");
  // Without a workspace the folder keeps the default of ParametresStdio.
  if (workspace) parametres.dossier = *workspace;
  return std::make_unique<protocole::TransportStdio>(parametres);
}

}  // namespace velquin::mcp
