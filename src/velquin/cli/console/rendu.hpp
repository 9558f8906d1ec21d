#pragma once
// How errors reach the user outside the full-screen application.

#include <string>

namespace velquin::cli::console {

// "  × Erreur", the message and, when there is one, "    → " and the hint, on standard error,
// followed by one empty line.
void show_error(const std::string& message, const std::string& indice = "");

}  // namespace velquin::cli::console
