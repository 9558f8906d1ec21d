#pragma once
// The slash commands: one table that the help text, the dispatcher and the prompt's palette all read,
// in the order the user sees them. Each entry carries what every reader needs: the word, its help
// text, the icon the palette shows (as data: the palette's style classes are only named here) and
// the handler that runs it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquin::cli::commandes {

struct Session;

using Args = std::vector<std::string>;
using Handler = void (*)(Session&, const Args&);

// (word, description) pairs in display order.
using Entrees = std::vector<std::pair<std::string_view, std::string_view>>;

struct Commande {
  std::string_view nom;  // lower-case, with its "/"
  std::string_view description;
  std::string_view icone;
  std::string_view categorie;     // shown before the description in the palette
  std::string_view classe_icone;  // a palette style class
  Handler handler = nullptr;
};

struct Groupe {
  std::string_view titre;
  std::vector<Commande> commandes;
};

struct SousCommandes {
  std::string_view commande;
  Entrees sous_commandes;
};

struct ArgumentsFixes {
  std::string_view commande;
  Entrees valeurs;
};

extern const std::vector<Groupe> COMMAND_GROUPS;
// Every command of COMMAND_GROUPS, groups in order.
extern const std::vector<Commande> COMMANDS;
extern const std::vector<SousCommandes> SUBCOMMANDS;
// The palette's kinds of argument: a directory or path, a file, a pattern then a path.
extern const std::vector<std::string_view> PATH_COMMANDS;
extern const std::vector<std::string_view> FILE_COMMANDS;
extern const std::vector<std::string_view> PATTERN_COMMANDS;
// Values offered as first argument.
extern const std::vector<ArgumentsFixes> STATIC_ARGS;

// The entry of a command word (lower-case, with its "/"), or nullptr.
const Commande* commande_nommee(std::string_view nom);

}  // namespace velquin::cli::commandes
