/*
 * Defines the tables behind the slash commands and the lookup by word. COMMAND_GROUPS is the
 * source: aplatir copies its entries into COMMANDS, which commande_nommee searches. The other
 * tables hold completion data and are tied to a command only by its word, so renaming a command
 * means changing its word in each of them as well.
 */
#include "velquin/cli/commandes/registre.hpp"

#include <algorithm>

#include "velquin/cli/commandes/cloud.hpp"
#include "velquin/cli/commandes/configuration.hpp"
#include "velquin/cli/commandes/conversation.hpp"
#include "velquin/cli/commandes/espace.hpp"
#include "velquin/cli/commandes/general.hpp"
#include "velquin/cli/commandes/mcp.hpp"
#include "velquin/cli/commandes/modele.hpp"
#include "velquin/cli/commandes/run_mode.hpp"

namespace velquin::cli::commandes {

namespace {

// Copies the entries but not their texts: a Commande holds string views and a function pointer,
// and the views keep pointing at the literals below, which last for the whole program.
std::vector<Commande> aplatir(const std::vector<Groupe>& groupes) {
  std::vector<Commande> toutes;
  for (const auto& groupe : groupes)
    toutes.insert(toutes.end(), groupe.commandes.begin(), groupe.commandes.end());
  return toutes;
}

}  // namespace

// Each row fills the fields of Commande in their declared order: word, description, icon,
// category, icon class, handler. The handler has a default of nullptr, so a row that leaves it out
// still compiles. The extern declaration in the header is what makes these constants visible to
// other files, as a const at namespace scope is otherwise local to its own.
const std::vector<Groupe> COMMAND_GROUPS = {
    {"Général",
     {{"/help", "Aide complète des commandes", "◈", "aide", "palette-icon-help", help_cmd},
      {"/status", "État de la session", "◉", "état", "palette-icon-meta", status},
      {"/clear", "Effacer l'écran", "×", "écran", "palette-icon-meta", clear},
      {"/version", "Version Velquin", "ℹ", "info", "palette-icon-meta", version_cmd}}},
    {"Workspace",
     {{"/pwd", "Afficher le workspace actuel", "⌂", "cwd", "palette-icon-path", pwd},
      {"/path", "Changer ou afficher le workspace", "▸", "workspace", "palette-icon-path", path},
      {"/ls", "Lister un répertoire (direct)", "▸", "lister", "palette-icon-path", ls},
      {"/tree", "Arborescence d'un répertoire", "▸", "arborescence", "palette-icon-path", tree},
      {"/find", "Chercher des fichiers par motif", "▸", "recherche", "palette-icon-fs", find},
      {"/read", "Lire un fichier (direct)", "▸", "lire", "palette-icon-fs", read},
      {"/grep", "Chercher du texte dans les fichiers", "▸", "texte", "palette-icon-fs", grep}}},
    {"Session IA",
     {{"/reset", "Réinitialiser la conversation", "↺", "session", "palette-icon-meta", reset},
      {"/history", "Historique (summary, show, clear)", "☰", "historique", "palette-icon-meta", history},
      {"/plan", "Afficher le plan de tâches (todos)", "☰", "plan", "palette-icon-meta", plan_cmd},
      {"/export", "Exporter la conversation", "↗", "export", "palette-icon-meta", export_cmd}}},
    {"Modèle & config",
     {{"/model", "Modèle local ou Cloud (list ou nom)", "◇", "modèle", "palette-icon-model", model},
      {"/cloud", "Compte Velquin Cloud (login, usage, portal)", "☁", "cloud", "palette-icon-meta", cloud_cmd},
      {"/mcp", "Serveurs MCP (list, add, tools, …)", "⬡", "mcp", "palette-icon-tools", mcp_cmd},
      {"/run", "Autorisation run (ask|auto|smart)", "▶", "run", "palette-icon-tools", run_mode_cmd},
      {"/tools", "Lister les outils agent", "▣", "outils", "palette-icon-tools", tools},
      {"/config", "Configuration session", "⚙", "config", "palette-icon-meta", config}}},
};

// Must stay below COMMAND_GROUPS: within one source file, such variables are initialised in the
// order of their definitions, and placed above it this would read a vector not yet built. The four
// groups give 4 + 7 + 4 + 6 = 21 entries. For the same reason, the static initialisers of other
// files cannot count on it being filled.
const std::vector<Commande> COMMANDS = aplatir(COMMAND_GROUPS);

// These words are only data: a handler parses its own arguments, so a new sub-command must be
// added there too. For /mcp the nine words are those mcp_cmd dispatches on, without its short form
// "st".
const std::vector<SousCommandes> SUBCOMMANDS = {
    {"/history",
     {{"summary", "Résumé de l'historique (défaut)"},
      {"show", "Afficher les derniers messages"},
      {"clear", "Vider l'historique (= /reset)"}}},
    {"/model", {{"list", "Lister les modèles locaux et Cloud"}}},
    {"/cloud",
     {{"login", "Ouvrir une session Velquin Cloud"},
      {"register", "Créer un compte Cloud"},
      {"logout", "Fermer la session Cloud"},
      {"status", "Mode, compte et usage"},
      {"usage", "Consommation Cloud du mois"},
      {"portal", "Portail d'abonnement Stripe"}}},
    {"/mcp",
     {{"status", "État des serveurs MCP"},
      {"list", "Config fusionnée (global + workspace)"},
      {"add", "Ajouter un serveur (stdio ou --url)"},
      {"remove", "Retirer un serveur"},
      {"enable", "Activer un serveur"},
      {"disable", "Désactiver un serveur"},
      {"tools", "Lister les outils MCP exposés"},
      {"reload", "Recharger config et connexions"},
      {"trust", "Approuver les serveurs du workspace"}}},
    {"/config", {{"show", "Afficher toute la configuration"}}},
    {"/run",
     {{"ask", "Demander avant chaque run"},
      {"auto", "Exécuter sans demander"},
      {"smart", "Demander seulement si risqué"},
      {"clear", "Effacer les motifs de session"}}},
};

const std::vector<std::string_view> PATH_COMMANDS = {"/ls", "/path", "/tree"};
const std::vector<std::string_view> FILE_COMMANDS = {"/read"};
// Both commands also have suggested patterns in STATIC_ARGS.
const std::vector<std::string_view> PATTERN_COMMANDS = {"/find", "/grep"};

// The trailing space in values such as "def " is part of the value: "def " does not occur in
// "default", whereas "def" does.
const std::vector<ArgumentsFixes> STATIC_ARGS = {
    {"/find",
     {{"*", "tous les fichiers"},
      {"*.py", "fichiers Python"},
      {"*.md", "Markdown"},
      {"*.json", "JSON"},
      {"*.txt", "texte"},
      {"*.js", "JavaScript"},
      {"*.ts", "TypeScript"},
      {"README*", "fichiers README"},
      {"test*", "fichiers test"},
      {"config*", "fichiers config"}}},
    {"/grep",
     {{"TODO", "marqueurs TODO"},
      {"FIXME", "marqueurs FIXME"},
      {"import ", "imports"},
      {"def ", "définitions Python"},
      {"class ", "classes Python"},
      {"error", "mot error"},
      {"raise ", "exceptions"}}},
    {"/export",
     {{"conversation.md", "export Markdown"},
      {"conversation.json", "export JSON"},
      {"export.md", "export Markdown"},
      {"export.json", "export JSON"},
      {"history.md", "historique Markdown"}}},
};

// Compares each entry's nom exactly, so "help" or "/HELP" finds nothing and the caller has to
// lower-case the word first. The pointer leads into COMMANDS, which is const and never resized, so
// it may be kept while the program runs.
const Commande* commande_nommee(std::string_view nom) {
  const auto trouvee = std::ranges::find(COMMANDS, nom, &Commande::nom);
  return trouvee == COMMANDS.end() ? nullptr : &*trouvee;
}

}  // namespace velquin::cli::commandes
