#include "velquin/cli/commandes/aiguillage.hpp"

#include <utility>

#include "velquin/cli/commandes/affichage.hpp"
#include "velquin/cli/commandes/cloud.hpp"
#include "velquin/cli/commandes/configuration.hpp"
#include "velquin/cli/commandes/conversation.hpp"
#include "velquin/cli/commandes/espace.hpp"
#include "velquin/cli/commandes/general.hpp"
#include "velquin/cli/commandes/mcp.hpp"
#include "velquin/cli/commandes/modele.hpp"
#include "velquin/cli/commandes/run_mode.hpp"
#include "velquin/support/mots_shell.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::commandes {

namespace {

const std::pair<std::string_view, Handler> DISPATCH[] = {
    {"/help", help_cmd},
    {"/status", status},
    {"/clear", clear},
    {"/version", version_cmd},
    {"/pwd", pwd},
    {"/path", path},
    {"/ls", ls},
    {"/tree", tree},
    {"/find", find},
    {"/read", read},
    {"/grep", grep},
    {"/reset", reset},
    {"/history", history},
    {"/plan", plan_cmd},
    {"/export", export_cmd},
    {"/model", model},
    {"/cloud", cloud_cmd},
    {"/mcp", mcp_cmd},
    {"/run", run_mode_cmd},
    {"/tools", tools},
    {"/config", config},
};

}  // namespace

bool is_command(std::string_view ligne) {
  const std::string propre = support::rogner(ligne);
  return !propre.empty() && propre.front() == '/';
}

Handler handler_de(std::string_view commande) {
  for (const auto& [nom, handler] : DISPATCH) {
    if (nom == commande) return handler;
  }
  return nullptr;
}

void run(std::string_view ligne, Session& session) {
  auto decoupage = support::decouper_mots(support::rogner(ligne));
  if (decoupage.erreur) {
    out("Syntaxe invalide: " + *decoupage.erreur, true);
    return;
  }
  auto& mots = decoupage.mots;
  if (mots.empty()) return;
  const std::string commande = support::minuscules(mots.front());
  const Handler handler = handler_de(commande);
  if (!handler) {
    out("Commande inconnue: " + commande + " — /help", true);
    return;
  }
  handler(session, Args(std::make_move_iterator(mots.begin() + 1), std::make_move_iterator(mots.end())));
}

}  // namespace velquin::cli::commandes
