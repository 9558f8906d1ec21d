#pragma once
// The slash commands: one table that the help text, the dispatcher and the prompt's palette all read,
// in the order the user sees them.

#include <string_view>
#include <utility>
#include <vector>

namespace velquin::cli::commandes {

// (word, description) pairs in display order.
using Entrees = std::vector<std::pair<std::string_view, std::string_view>>;

struct Groupe {
  std::string_view titre;
  Entrees commandes;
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
extern const Entrees COMMANDS;
extern const std::vector<SousCommandes> SUBCOMMANDS;
// The palette's kinds of argument: a directory or path, a file, a pattern then a path.
extern const std::vector<std::string_view> PATH_COMMANDS;
extern const std::vector<std::string_view> FILE_COMMANDS;
extern const std::vector<std::string_view> PATTERN_COMMANDS;
// Values offered as first argument.
extern const std::vector<ArgumentsFixes> STATIC_ARGS;

}  // namespace velquin::cli::commandes
