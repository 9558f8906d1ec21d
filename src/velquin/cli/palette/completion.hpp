#pragma once
// Mentions of workspace paths in a request ("@src/main.c"): the prompt completes them, and their "@"
// goes before the request reaches the agent.

#include <string>
#include <string_view>

namespace velquin::cli::palette {

// The text without the "@" that opens a mention: one at the very start or right after a blank, and
// followed by something other than a blank. "note@mail" and a lone "@ " keep theirs.
std::string sans_mentions(std::string_view texte);

}  // namespace velquin::cli::palette
