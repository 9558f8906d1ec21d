#include "velquin/mcp/connexion.hpp"

#include "velquin/mcp/config.hpp"
#include "velquin/mcp/protocole/http_flux.hpp"
#include "velquin/mcp/protocole/stdio.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::mcp {

using support::Json;

namespace {

std::map<std::string, std::string> table(const Json& entree, const char* cle) {
  std::map<std::string, std::string> resultat;
  const auto trouve = entree.find(cle);
  if (trouve == entree.end() || !trouve->is_object()) return resultat;
  for (const auto& [nom, valeur] : trouve->items()) resultat[nom] = support::texte_de(valeur);
  return resultat;
}

}  // namespace

std::string transport_de(const Json& entree) { return champ_rogne(entree, "url").empty() ? "stdio" : "http"; }

std::unique_ptr<protocole::Transport> ouvrir_transport(const Json& entree,
                                                       const std::optional<std::string>& workspace) {
  const std::string url = champ_rogne(entree, "url");
  if (!url.empty()) return std::make_unique<protocole::TransportHttp>(url, table(entree, "headers"));
  protocole::ParametresStdio parametres;
  parametres.command = champ_rogne(entree, "command");
  if (parametres.command.empty()) throw protocole::ErreurMcp("command ou url requis");
  if (const auto args = entree.find("args"); args != entree.end() && args->is_array()) {
    for (const auto& arg : *args) parametres.args.push_back(support::texte_de(arg));
  }
  parametres.env = table(entree, "env");
  if (workspace) parametres.dossier = *workspace;
  return std::make_unique<protocole::TransportStdio>(parametres);
}

}  // namespace velquin::mcp
