#pragma once
// Telling a shell line from a request for the agent, and expanding a leading alias. Stateless; any
// thread.

#include <string>
#include <string_view>

namespace velquin::cli::shell {

// Whether the line's first word, lower-cased, is a shell verb or an alias. An empty line, one that
// begins with "#" or "/", or one that cannot be cut into words (an unclosed quote, a trailing
// backslash) is not: it goes to the agent or to the slash commands.
bool is_shell_command(std::string_view ligne);

// The line with a leading alias replaced and the other words quoted for the shell, so that a
// wildcard after an alias reaches the shell unexpanded. Any other line, or one that cannot be cut,
// comes back exactly as typed.
std::string expand_aliases(std::string_view ligne);

}  // namespace velquin::cli::shell
