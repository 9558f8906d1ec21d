#pragma once
// A line that begins with "/" never reaches the model: it is cut into words and handed to its
// command's handler, which prints its own result and failures.

#include <string_view>

#include "velquin/cli/commandes/registre.hpp"
#include "velquin/cli/commandes/session.hpp"

namespace velquin::cli::commandes {

// The line, without its surrounding blanks, begins with "/".
bool is_command(std::string_view ligne);

// Cuts the line by the shell's quoting rules and runs its command; the command word is matched
// lower-cased, the arguments keep their case.
void run(std::string_view ligne, Session& session);

}  // namespace velquin::cli::commandes
