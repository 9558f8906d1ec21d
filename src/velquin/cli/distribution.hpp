#pragma once
// The install-level subcommands, looked at before any option parsing.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velquin::cli {

// When the first argument names a subcommand, runs it and returns the exit status; otherwise nothing
// and the normal start goes on. Everything is printed on `sortie`.
std::optional<int> essayer_commande(const std::vector<std::string>& arguments, std::ostream& sortie);

std::string texte_aide_commandes();

}  // namespace velquin::cli
