#pragma once
// A line that begins with "/" never reaches the model: it is cut into words and handed to its
// command's handler, which prints its own result and failures.

#include <string>
#include <string_view>
#include <vector>

#include "velquin/cli/commandes/session.hpp"

namespace velquin::cli::commandes {

using Args = std::vector<std::string>;
using Handler = void (*)(Session&, const Args&);

// The line, without its surrounding blanks, begins with "/".
bool is_command(std::string_view ligne);

// Cuts the line by the shell's quoting rules and runs its command; the command word is matched
// lower-cased, the arguments keep their case.
void run(std::string_view ligne, Session& session);

// The handler of a command word (lower-case, with its "/"), or nullptr.
Handler handler_de(std::string_view commande);

}  // namespace velquin::cli::commandes
