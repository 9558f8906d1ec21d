#pragma once
// How the slash commands print: into the full-screen journal while it runs, else on the terminal.

#include <cstdint>
#include <string>
#include <string_view>

#include "velquin/cli/commandes/session.hpp"
#include "velquin/cli/console/couleurs.hpp"

namespace velquin::cli::commandes {

// A normal message is followed by one empty line; an error (standard error outside the screen) by none.
void out(std::string_view texte, bool err = false);

// 512o, 1Ko, 1023Ko, 1Mo: whole units, rounded down.
std::string fmt_size(std::uintmax_t octets);

// Messages of the conversation whose role is "user".
std::size_t user_turns(const Session& session);

// The commands' styling: none in plain mode or without colours.
console::Pinceau pinceau(const Session& session);

}  // namespace velquin::cli::commandes
