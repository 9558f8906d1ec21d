#pragma once
// The account subcommands run before any session: device login in the browser, logout, and the
// account and version status. Everything is printed on `sortie`; each returns the exit status.

#include <ostream>

namespace velquin::cloud {

int connexion(std::ostream& sortie);
int deconnecter(std::ostream& sortie);
int statut(std::ostream& sortie);

}  // namespace velquin::cloud
