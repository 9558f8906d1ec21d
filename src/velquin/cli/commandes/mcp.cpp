/*
 * Runs the /mcp sub-commands: mcp_cmd reads the first word and hands the remaining ones to a
 * handler. The handlers that only show something ask the session's manager and print one message
 * through montrer_liste. Those that change something go through the mcp:: config functions first,
 * report the outcome, then end in appliquer, which reconnects the manager and refreshes the agent.
 * A failure before that point prints its reason and returns, so nothing is reconnected after a
 * write that did not happen.
 */
#include "velquin/cli/commandes/mcp.hpp"

#include <algorithm>
#include <variant>

#include "velquin/cli/commandes/affichage.hpp"
#include "velquin/mcp/config.hpp"
#include "velquin/mcp/connexion.hpp"
#include "velquin/support/assainir.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::commandes {

namespace {

namespace fs = std::filesystem;
using support::Json;

constexpr std::string_view USAGE =
    "Usage : /mcp status | list | add | remove | enable | disable | tools | reload | trust";
constexpr std::size_t DESCRIPTION_MAX = 80;
constexpr std::size_t DESCRIPTION_COUPEE = 77;

// The workspace flag may stand anywhere, even among a command's own arguments.
bool retirer_drapeau(Args& args) {
  const auto est_drapeau = [](const std::string& mot) {
    return mot == "-w" || mot == "--ws" || mot == "--workspace";
  };
  // Each occurrence goes, duplicates included, so that the callers can then take args.front() as
  // the server's name wherever the flag stood.
  return std::erase_if(args, est_drapeau) > 0;
}

// Gives a pointer the session still owns, or null once the message is printed: callers just return
// on null and must not print a second error.
mcp::McpManager* gestionnaire(Session& session) {
  if (!session.mcp) out("Client MCP indisponible dans cette session.", true);
  return session.mcp.get();
}

std::optional<std::string> workspace(const Session& session) { return session.agent.workspace().string(); }

void montrer_warnings(const std::vector<std::string>& warnings) {
  for (const auto& warning : warnings) out(support::assainir(warning), true);
}

// After a change written to a file: reconnect, and let the model see the new tool set.
void appliquer(Session& session) {
  // The caller's change is already on disk here: without a client it stays there, and only the
  // connection step is skipped.
  auto* manager = gestionnaire(session);
  if (manager == nullptr) return;
  const auto warnings = manager->reload(workspace(session));
  // Comes after the manager's reload, since the agent has to rebuild its tools from the new
  // connections and not from the old ones.
  session.agent.recharger_fichiers();
  montrer_warnings(warnings);
}

// One message: the title, one line per item and the footer if any, or `vide` alone when there is no item.
void montrer_liste(const std::string& vide, std::string_view titre, const std::vector<std::string>& lignes,
                   std::string_view pied = {}) {
  if (lignes.empty()) {
    out(vide);
    return;
  }
  std::string texte(titre);
  for (const auto& ligne : lignes) texte += "\n  · " + ligne;
  if (!pied.empty()) texte += "\n" + std::string(pied);
  // The lines hold text from config files and servers, so the joined message is passed through
  // assainir once, which covers title, items and footer together.
  out(support::assainir(texte));
}

// Shares its name with the /status handler declared in general.hpp; the anonymous namespace and
// the single parameter keep the two apart.
void status(Session& session) {
  auto* manager = gestionnaire(session);
  if (manager == nullptr) return;
  std::vector<std::string> lignes;
  for (const auto& s : manager->statuses()) {
    std::string detail(mcp::texte_etat(s.state));
    // The tool count is added for a connected server only, while an error text is added in
    // whatever state the server is.
    if (s.state == mcp::EtatServeur::connecte) detail += ", " + std::to_string(s.tools) + " outil(s)";
    if (!s.error.empty()) detail += " — " + s.error;
    lignes.push_back(s.name + " [" + s.transport + "/" + (s.enabled ? "on" : "off") + "] " + detail);
  }
  montrer_liste("Aucun serveur MCP configuré. /mcp add …", "Serveurs MCP :", lignes);
}

// Shows what an entry points to: the url for HTTP, else the command followed by its arguments. The
// command is given a trailing space before the arguments are joined on, so an entry without "args"
// would end in "cmd=npx " if the right trim did not remove it.
std::string cible(const Json& entree) {
  if (mcp::transport_de(entree) == "http") return "url=" + mcp::champ_rogne(entree, "url");
  std::string ligne = "cmd=" + support::texte_champ(entree, "command") + " ";
  std::vector<std::string> args;
  if (entree.contains("args") && entree["args"].is_array()) {
    for (const auto& arg : entree["args"]) args.push_back(support::texte_de(arg));
  }
  return support::rogner_droite(ligne + support::joindre(args, " "));
}

void list(Session& session) {
  auto* manager = gestionnaire(session);
  if (manager == nullptr) return;
  std::vector<std::string> lignes;
  // Kept in a named variable because items() only refers to the object it walks: called on a
  // temporary, it would leave the loop reading a destroyed value.
  const Json config = manager->config();
  for (const auto& [nom, entree] : config.items())
    lignes.push_back(nom + " [" + (mcp::serveur_active(entree) ? "on" : "off") + "] " + cible(entree));
  montrer_liste("Config MCP vide (global + workspace).", "Config fusionnée :", lignes);
}

// The entry that add describes, or nothing once the reason has been printed.
std::optional<Json> entree_ajoutee(const Args& reste) {
  Json entree{{"enabled", true}};
  // Three forms are tried in this order: --url, then --, then a bare command with its arguments.
  // For "-- npx srv", the command is "npx" and args is ["srv"].
  const auto url = std::ranges::find(reste, "--url");
  const auto tirets = std::ranges::find(reste, "--");
  if (url != reste.end()) {
    if (url + 1 == reste.end()) {
      out("--url requiert une URL", true);
      return std::nullopt;
    }
    entree["url"] = *(url + 1);
    Json headers = Json::object();
    // The test on mot + 1 ensures that a word follows before ++mot steps onto it; a --header in
    // last place therefore ends the loop. The pair is split at its first "=", so X=a=b gives the
    // header X the value "a=b".
    for (auto mot = reste.begin(); mot != reste.end() && mot + 1 != reste.end(); ++mot) {
      if (*mot != "--header") continue;
      const std::string& paire = *++mot;
      const auto egal = paire.find('=');
      if (egal != std::string::npos) headers[paire.substr(0, egal)] = paire.substr(egal + 1);
    }
    if (!headers.empty()) entree["headers"] = headers;
  } else if (tirets != reste.end()) {
    if (tirets + 1 == reste.end()) {
      out("Commande stdio manquante après --", true);
      return std::nullopt;
    }
    entree["command"] = *(tirets + 1);
    entree["args"] = Json(Args(tirets + 2, reste.end()));
  } else if (!reste.empty()) {
    entree["command"] = reste.front();
    entree["args"] = Json(Args(reste.begin() + 1, reste.end()));
  } else {
    out("Précise -- <cmd> … ou --url <url>", true);
    return std::nullopt;
  }
  return entree;
}

// Takes its arguments by value because retirer_drapeau edits them. The flag goes first: "-w fs --
// npx srv" becomes "fs -- npx srv", which leaves "fs" as the name and the rest for entree_ajoutee.
void add(Session& session, Args args) {
  const bool dans_workspace = retirer_drapeau(args);
  if (args.empty()) {
    out("Usage : /mcp add <nom> -- <cmd> [args…]  |  /mcp add <nom> --url <url>  [--workspace]", true);
    return;
  }
  const std::string nom = args.front();
  const auto entree = entree_ajoutee(Args(args.begin() + 1, args.end()));
  if (!entree) return;
  const auto resultat = mcp::sauver_serveur(nom, *entree, workspace(session), dans_workspace);
  if (const auto* echec = std::get_if<mcp::EchecConfig>(&resultat)) {
    out(echec->message, true);
    return;
  }
  out("Serveur « " + nom + " » enregistré → " + std::get<fs::path>(resultat).string());
  appliquer(session);
}

void remove(Session& session, Args args) {
  const bool dans_workspace = retirer_drapeau(args);
  if (args.empty()) {
    out("Usage : /mcp remove <nom> [--workspace]", true);
    return;
  }
  const std::string& nom = args.front();
  std::optional<fs::path> retire;
  // The file the flag designates is tried first, then the other one: global then workspace without
  // the flag, the reverse with it. The loop stops at the first file that held the name, so a
  // server declared in both loses one entry per call. A config failure ends the command without
  // trying the second file.
  for (const bool fichier : {dans_workspace, !dans_workspace}) {
    const auto resultat = mcp::retirer_serveur(nom, workspace(session), fichier);
    if (const auto* echec = std::get_if<mcp::EchecConfig>(&resultat)) {
      out(echec->message, true);
      return;
    }
    retire = std::get<std::optional<fs::path>>(resultat);
    if (retire) break;
  }
  if (!retire) {
    out("Serveur inconnu : " + nom, true);
    return;
  }
  out("Serveur « " + nom + " » retiré de " + retire->string());
  appliquer(session);
}

void activer(Session& session, Args args, bool enabled) {
  const bool dans_workspace = retirer_drapeau(args);
  if (args.empty()) {
    out(std::string("Usage : /mcp ") + (enabled ? "enable" : "disable") + " <nom> [--workspace]", true);
    return;
  }
  const std::string& nom = args.front();
  // Three outcomes share the variant: a failure, an unknown name, or the path written. The first
  // two must be ruled out before std::get, which throws if the path is not what it holds.
  const auto resultat = mcp::definir_enabled(nom, enabled, workspace(session), dans_workspace);
  if (const auto* echec = std::get_if<mcp::EchecConfig>(&resultat)) {
    out(echec->message, true);
    return;
  }
  if (std::holds_alternative<mcp::ServeurInconnu>(resultat)) {
    out("Serveur inconnu : " + nom, true);
    return;
  }
  out("Serveur « " + nom + " » " + (enabled ? "activé" : "désactivé") + " → " +
      std::get<fs::path>(resultat).string());
  appliquer(session);
}

// Makes a description fit on its tool's line: trimmed first, so that outer line breaks do not turn
// into spaces, then flattened. Lengths are in characters, not bytes: 80 are kept whole, 81 are cut
// to the first 77 plus the ellipsis.
std::string description_courte(const std::string& description) {
  std::string texte = support::rogner(description);
  std::ranges::replace(texte, '\n', ' ');
  if (support::nb_caracteres(texte) > DESCRIPTION_MAX)
    texte = support::premiers(texte, DESCRIPTION_COUPEE) + "…";
  return texte;
}

void outils_des_serveurs(Session& session, const Args& args) {
  auto* manager = gestionnaire(session);
  if (manager == nullptr) return;
  const std::string serveur = args.empty() ? "" : args.front();
  std::vector<std::string> lignes;
  for (const auto& outil : manager->tools(serveur)) {
    lignes.push_back(outil.qualified());
    if (!support::est_blanc(outil.description))
      lignes.back() += " — " + description_courte(outil.description);
  }
  montrer_liste("Aucun outil MCP connecté." + (serveur.empty() ? "" : " (" + serveur + ")"),
                "Outils MCP :", lignes);
}

void reload(Session& session) {
  auto* manager = gestionnaire(session);
  if (manager == nullptr) return;
  const auto warnings = manager->reload(workspace(session));
  session.agent.recharger_fichiers();
  // Counted after the reload, so the number is that of the new connections; the warnings come
  // last, below it.
  out("MCP rechargé — " + std::to_string(manager->tools().size()) + " outil(s) exposé(s).");
  montrer_warnings(warnings);
}

// What a server is started with besides its command or url, as a text such as "env : A, B": the
// names in the table it passes along (a process's environment, every HTTP request's headers), never
// their values, which may be secrets. Empty when it passes none.
std::string noms_transmis(const Json& entree) {
  const char* table = mcp::transport_de(entree) == "http" ? "headers" : "env";
  const auto trouvee = entree.find(table);
  if (trouvee == entree.end() || !trouvee->is_object() || trouvee->empty()) return {};
  std::vector<std::string> noms;
  for (const auto& element : trouvee->items()) noms.push_back(element.key());
  return std::string(table) + " : " + support::joindre(noms, ", ");
}

// The user's word that the workspace file may start what it declares, as it stands now; the servers
// it declares are shown so that the user sees what was approved. The approval holds the file's exact
// bytes, so the values left unshown are part of it too: the footer says so.
void trust(Session& session) {
  // Must outlive the loop below: approuve is a reference into this variant. A failed approval
  // returns before appliquer, so no reconnection follows it.
  auto approbation = mcp::approuver_workspace(workspace(session));
  if (const auto* echec = std::get_if<mcp::EchecConfig>(&approbation)) {
    out(echec->message, true);
    return;
  }
  const auto& approuve = std::get<mcp::WorkspaceApprouve>(approbation);
  std::vector<std::string> lignes;
  bool valeurs_cachees = false;
  for (const auto& [nom, entree] : approuve.serveurs.items()) {
    const std::string noms = noms_transmis(entree);
    // An entry with an env table reads, for example, "fs cmd=npx srv ; env : TOKEN". A non-empty
    // list of names is also what brings in the footer.
    lignes.push_back(nom + " " + cible(entree) + (noms.empty() ? "" : " ; " + noms));
    valeurs_cachees = valeurs_cachees || !noms.empty();
  }
  const std::string chemin = approuve.chemin.string();
  montrer_liste("Fichier MCP du workspace approuvé, sans serveur : " + chemin,
                "Serveurs MCP du workspace approuvés (" + chemin + ") :", lignes,
                valeurs_cachees ? "Valeurs de env et headers non affichées, mais approuvées elles aussi : "
                                  "tout changement du fichier redemande /mcp trust."
                                : "");
  appliquer(session);
}

}  // namespace

void mcp_cmd(Session& session, const Args& args) {
  // Only the sub-command is lower-cased: "ADD Fs" runs add with "Fs" as typed, since names,
  // commands and urls keep their case. No word at all means status.
  const std::string sous = args.empty() ? "status" : support::minuscules(args.front());
  const Args reste = args.empty() ? Args{} : Args(args.begin() + 1, args.end());
  if (sous == "status" || sous == "st") {
    status(session);
  } else if (sous == "list") {
    list(session);
  } else if (sous == "add") {
    add(session, reste);
  } else if (sous == "remove") {
    remove(session, reste);
  } else if (sous == "enable" || sous == "disable") {
    activer(session, reste, sous == "enable");
  } else if (sous == "tools") {
    outils_des_serveurs(session, reste);
  } else if (sous == "reload") {
    reload(session);
  } else if (sous == "trust") {
    trust(session);
  } else {
    out(USAGE, true);
  }
}

}  // namespace velquin::cli::commandes
