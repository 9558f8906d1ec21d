#pragma once
// The account subcommands run before any session: device login in the browser, logout, and the
// account and version status. Everything is printed on `sortie`; each returns the exit status.

#include <ostream>
#include <string_view>

namespace velquin::cli {

// The verification page may be opened: any "https://" address, or "http://" to this machine.
bool adresse_acceptee(std::string_view adresse);

int connexion(std::ostream& sortie);
int deconnecter(std::ostream& sortie);
int statut(std::ostream& sortie);

}  // namespace velquin::cli
