#pragma once
// What the palette shows around the typed line: the prompt with the workspace, and the bottom
// toolbar with the key hints, whose shape the full screen's help bar shares. Pure; any thread.

#include <span>
#include <string_view>

#include "velquin/cli/terminal/apparence.hpp"

namespace velquin::cli::palette {

// "[■] Velquin › {workspace} $ " in the prompt classes. The path is text, never markup: the grid
// shows its characters as they are.
terminal::Fragments fragments_invite(std::string_view workspace);

// A key the help bar names, and its text in bar-dim: what it does and the separator to the next.
struct ToucheAide {
  std::string_view touche;
  std::string_view suite;
};

// A help bar: "  [■] Velquin  │  " then each key in bar-key followed by its text. `ecart`, when not
// empty, is an unstyled gap after the brand and before each key.
terminal::Fragments barre_aide(std::span<const ToucheAide> touches, std::string_view ecart);

// The toolbar's one line.
terminal::Fragments fragments_barre();

}  // namespace velquin::cli::palette
