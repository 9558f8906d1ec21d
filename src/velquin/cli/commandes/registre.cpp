#include "velquin/cli/commandes/registre.hpp"

namespace velquin::cli::commandes {

namespace {

Entrees aplatir(const std::vector<Groupe>& groupes) {
  Entrees toutes;
  for (const auto& groupe : groupes)
    toutes.insert(toutes.end(), groupe.commandes.begin(), groupe.commandes.end());
  return toutes;
}

}  // namespace

const std::vector<Groupe> COMMAND_GROUPS = {
    {"Général",
     {{"/help", "Aide complète des commandes"},
      {"/status", "État de la session"},
      {"/clear", "Effacer l'écran"},
      {"/version", "Version Velquin"}}},
    {"Workspace",
     {{"/pwd", "Afficher le workspace actuel"},
      {"/path", "Changer ou afficher le workspace"},
      {"/ls", "Lister un répertoire (direct)"},
      {"/tree", "Arborescence d'un répertoire"},
      {"/find", "Chercher des fichiers par motif"},
      {"/read", "Lire un fichier (direct)"},
      {"/grep", "Chercher du texte dans les fichiers"}}},
    {"Session IA",
     {{"/reset", "Réinitialiser la conversation"},
      {"/history", "Historique (summary, show, clear)"},
      {"/plan", "Afficher le plan de tâches (todos)"},
      {"/export", "Exporter la conversation"}}},
    {"Modèle & config",
     {{"/model", "Modèle local ou Cloud (list ou nom)"},
      {"/cloud", "Compte Velquin Cloud (login, usage, portal)"},
      {"/mcp", "Serveurs MCP (list, add, tools, …)"},
      {"/run", "Autorisation run (ask|auto|smart)"},
      {"/tools", "Lister les outils agent"},
      {"/config", "Configuration session"}}},
};

const Entrees COMMANDS = aplatir(COMMAND_GROUPS);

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
const std::vector<std::string_view> PATTERN_COMMANDS = {"/find", "/grep"};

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

}  // namespace velquin::cli::commandes
