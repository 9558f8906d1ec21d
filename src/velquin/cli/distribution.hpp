#pragma once
// The install-level subcommands, looked at before any option parsing.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velquin::cli {

// How the running program was installed: only the self-contained executable is one file that can
// replace itself; a development or package build points to the installer instead.
enum class Installation { construction, autonome };

// When the first argument names a subcommand, runs it and returns the exit status; otherwise nothing
// and the normal start goes on. Everything is printed on `sortie`.
std::optional<int> essayer_commande(const std::vector<std::string>& arguments, std::ostream& sortie,
                                    Installation installation = Installation::construction);

// Replaces the running self-contained executable with the newest release, after every check of the
// download and the archive. Returns the exit status.
int mettre_a_jour(std::ostream& sortie, Installation installation);

std::string texte_aide_commandes();

}  // namespace velquin::cli
