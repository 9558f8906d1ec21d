#pragma once
// What the palette shows around the typed line: the prompt with the workspace, and the bottom
// toolbar with the key hints. Pure; any thread.

#include <string_view>

#include "velquin/cli/terminal/apparence.hpp"

namespace velquin::cli::palette {

// "[■] Velquin › {workspace} $ " in the prompt classes. The path is text, never markup: the grid
// shows its characters as they are.
terminal::Fragments fragments_invite(std::string_view workspace);

// The toolbar's one line.
terminal::Fragments fragments_barre();

}  // namespace velquin::cli::palette
