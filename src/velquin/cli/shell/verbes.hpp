#pragma once
// The shell verbs the prompt recognises, their aliases, and the tables that drive the completion
// after a verb: what kind of argument it takes, its flags, the values of some flags and the patterns
// offered to grep. Constant data; any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velquin::cli::shell {

// The words recognised as the start of a shell line, aliases included.
inline constexpr auto SHELL_VERBS = std::to_array<std::string_view>(
    {"cd",     "cp",      "cs",      "df",       "du",       "la",       "ll",      "ls",
     "mv",     "rm",      "wc",      "cat",      "cls",      "env",      "pwd",     "date",
     "echo",   "file",    "find",    "grep",     "head",     "help",     "stat",    "tail",
     "tree",   "clear",   "mkdir",   "rmdir",    "touch",    "uname",    "which",   "uptime",
     "whoami", "dirname", "history", "basename", "hostname", "printenv", "realpath"});

struct Alias {
  std::string_view alias;
  std::string_view expansion;
};
inline constexpr auto ALIASES =
    std::to_array<Alias>({{"cs", "cd"}, {"ll", "ls -la"}, {"la", "ls -A"}, {"cls", "clear"}});

struct CommandeShell {
  std::string_view verbe;
  std::string_view description;
};
// In the order of the completion menu.
inline constexpr auto SHELL_COMMANDS = std::to_array<CommandeShell>({
    {"cd", "Changer de répertoire (et workspace)"},
    {"cs", "Alias de cd"},
    {"pwd", "Afficher le répertoire courant"},
    {"ls", "Lister un répertoire"},
    {"ll", "Alias de ls -la"},
    {"la", "Alias de ls -A"},
    {"cat", "Afficher le contenu d'un fichier"},
    {"mkdir", "Créer un répertoire"},
    {"rmdir", "Supprimer un répertoire vide"},
    {"rm", "Supprimer un fichier ou un répertoire"},
    {"cp", "Copier un fichier ou un répertoire"},
    {"mv", "Déplacer / renommer"},
    {"touch", "Créer un fichier vide / mettre à jour mtime"},
    {"echo", "Afficher du texte"},
    {"clear", "Effacer l'écran"},
    {"cls", "Alias de clear"},
    {"whoami", "Utilisateur courant"},
    {"hostname", "Nom de la machine"},
    {"date", "Date et heure"},
    {"which", "Emplacement d'une commande"},
    {"head", "Premières lignes d'un fichier"},
    {"tail", "Dernières lignes d'un fichier"},
    {"wc", "Compter lignes / mots / octets"},
    {"find", "Chercher des fichiers"},
    {"grep", "Chercher du texte dans des fichiers"},
    {"tree", "Arborescence"},
    {"du", "Taille disque"},
    {"df", "Espace disque des volumes"},
    {"file", "Type d'un fichier"},
    {"stat", "Métadonnées d'un fichier"},
    {"realpath", "Chemin canonique"},
    {"basename", "Dernier segment d'un chemin"},
    {"dirname", "Répertoire parent d'un chemin"},
    {"env", "Variables d'environnement"},
    {"printenv", "Afficher une variable d'environnement"},
    {"uname", "Informations système"},
    {"uptime", "Temps depuis le boot"},
    {"history", "Historique (non conservé)"},
    {"help", "Aide des modes shell / / / agent"},
});

// What the completion offers after a verb: folders of the workspace; files and folders; a folder,
// then the flags of find; a grep pattern, then files and folders; the shell verbs; the names of
// environment variables.
enum class ArgKind { dirs, paths, find, grep, verbs, env };

struct SorteArgument {
  std::string_view verbe;
  ArgKind sorte;
};
// A verb not listed takes no argument.
inline constexpr auto SHELL_ARG_KIND = std::to_array<SorteArgument>({
    {"cd", ArgKind::dirs},        {"mkdir", ArgKind::dirs},     {"rmdir", ArgKind::dirs},
    {"ls", ArgKind::paths},       {"tree", ArgKind::paths},     {"du", ArgKind::paths},
    {"df", ArgKind::paths},       {"stat", ArgKind::paths},     {"file", ArgKind::paths},
    {"realpath", ArgKind::paths}, {"basename", ArgKind::paths}, {"dirname", ArgKind::paths},
    {"cp", ArgKind::paths},       {"mv", ArgKind::paths},       {"touch", ArgKind::paths},
    {"cat", ArgKind::paths},      {"head", ArgKind::paths},     {"tail", ArgKind::paths},
    {"rm", ArgKind::paths},       {"wc", ArgKind::paths},       {"find", ArgKind::find},
    {"grep", ArgKind::grep},      {"which", ArgKind::verbs},    {"printenv", ArgKind::env},
});

struct DrapeauShell {
  std::string_view verbe;
  std::string_view drapeau;
  std::string_view description;
};
// Offered after a word beginning with "-"; each verb's flags in the order of the menu.
inline constexpr auto SHELL_FLAGS = std::to_array<DrapeauShell>({
    {"ls", "-l", "format long"},
    {"ls", "-a", "inclure les cachés"},
    {"ls", "-A", "cachés sauf . et .."},
    {"ls", "-la", "long + cachés"},
    {"ls", "-h", "tailles lisibles"},
    {"ls", "-R", "récursif"},
    {"ls", "-t", "trier par date"},
    {"ls", "-1", "un par ligne"},
    {"rm", "-r", "récursif"},
    {"rm", "-f", "forcer"},
    {"rm", "-rf", "récursif forcé"},
    {"rm", "-i", "confirmer chaque fichier"},
    {"rm", "-v", "verbeux"},
    {"mkdir", "-p", "créer les parents"},
    {"mkdir", "-v", "verbeux"},
    {"rmdir", "-p", "supprimer les parents vides"},
    {"rmdir", "-v", "verbeux"},
    {"cp", "-r", "récursif"},
    {"cp", "-i", "confirmer l'écrasement"},
    {"cp", "-n", "ne pas écraser"},
    {"cp", "-v", "verbeux"},
    {"cp", "-a", "archive (perms + récursif)"},
    {"mv", "-i", "confirmer l'écrasement"},
    {"mv", "-n", "ne pas écraser"},
    {"mv", "-v", "verbeux"},
    {"grep", "-n", "numéros de ligne"},
    {"grep", "-i", "insensible à la casse"},
    {"grep", "-r", "récursif"},
    {"grep", "-l", "noms de fichiers seulement"},
    {"grep", "-E", "extended regexp"},
    {"grep", "-v", "inverser la correspondance"},
    {"grep", "-c", "compter les correspondances"},
    {"find", "-name", "filtrer par nom"},
    {"find", "-iname", "nom insensible à la casse"},
    {"find", "-type", "filtrer par type"},
    {"find", "-maxdepth", "profondeur maximale"},
    {"head", "-n", "nombre de lignes"},
    {"tail", "-n", "nombre de lignes"},
    {"tail", "-f", "suivre les ajouts"},
    {"tree", "-L", "profondeur maximale"},
    {"tree", "-a", "inclure les cachés"},
    {"tree", "-d", "répertoires seulement"},
    {"du", "-h", "tailles lisibles"},
    {"du", "-s", "résumé"},
    {"du", "-a", "tous les fichiers"},
    {"du", "-d", "profondeur"},
    {"df", "-h", "tailles lisibles"},
    {"df", "-T", "type de filesystem"},
    {"wc", "-l", "lignes"},
    {"wc", "-w", "mots"},
    {"wc", "-c", "octets"},
    {"cat", "-n", "numéroter les lignes"},
});

struct ValeurDrapeau {
  std::string_view verbe;
  std::string_view drapeau;
  std::string_view valeur;
  std::string_view description;
};
// Offered right after certain flags, in the order of the menu.
inline constexpr auto SHELL_FLAG_VALUES = std::to_array<ValeurDrapeau>({
    {"head", "-n", "10", "10 lignes"},
    {"head", "-n", "20", "20 lignes"},
    {"head", "-n", "50", "50 lignes"},
    {"tail", "-n", "10", "10 lignes"},
    {"tail", "-n", "20", "20 lignes"},
    {"tail", "-n", "50", "50 lignes"},
    {"tree", "-L", "1", "1 niveau"},
    {"tree", "-L", "2", "2 niveaux"},
    {"tree", "-L", "3", "3 niveaux"},
    {"du", "-d", "1", "1 niveau"},
    {"du", "-d", "2", "2 niveaux"},
    {"du", "-d", "3", "3 niveaux"},
    {"find", "-name", "*", "tous les fichiers"},
    {"find", "-name", "*.py", "fichiers Python"},
    {"find", "-name", "*.md", "Markdown"},
    {"find", "-name", "*.json", "JSON"},
    {"find", "-name", "*.txt", "texte"},
    {"find", "-name", "*.js", "JavaScript"},
    {"find", "-name", "*.ts", "TypeScript"},
    {"find", "-iname", "*", "tous les fichiers"},
    {"find", "-iname", "*.py", "fichiers Python"},
    {"find", "-iname", "*.md", "Markdown"},
    {"find", "-type", "f", "fichier"},
    {"find", "-type", "d", "répertoire"},
    {"find", "-type", "l", "lien symbolique"},
    {"find", "-maxdepth", "1", "1 niveau"},
    {"find", "-maxdepth", "2", "2 niveaux"},
    {"find", "-maxdepth", "3", "3 niveaux"},
});

struct MotifGrep {
  std::string_view motif;
  std::string_view description;
};
// Offered as grep's first argument; four end with a blank.
inline constexpr auto SHELL_GREP_PATTERNS = std::to_array<MotifGrep>({
    {"TODO", "marqueurs TODO"},
    {"FIXME", "marqueurs FIXME"},
    {"import ", "imports"},
    {"def ", "définitions Python"},
    {"class ", "classes Python"},
    {"error", "mot error"},
    {"raise ", "exceptions"},
});

// The expansion of an alias given in lower case, or nothing.
std::optional<std::string_view> expansion_alias(std::string_view mot);

// The verb a typed verb runs as: lower-cased, and for an alias the first word of its expansion
// ("ll" gives "ls", "CS" gives "cd").
std::string canonical_verb(std::string_view verbe);

}  // namespace velquin::cli::shell
