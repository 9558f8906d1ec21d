#pragma once
// An answer a command asks the user for (an e-mail, a password), from whoever owns the terminal.
//
// Threads: any (the full screen runs commands on its work thread).

#include <string_view>

#include "velquin/cli/terminal/reponse.hpp"

namespace velquin::cli::console {

// Asked by the full screen in its own input while it runs (Escape, Ctrl-C or Ctrl-D on an empty
// line give Fin::interruption), else at the terminal with read_text, or read_password when
// `masque`. When standard input is no terminal nothing is read, so that lines meant for something
// else are not taken: Fin::sans_terminal.
terminal::Saisie demander_texte(std::string_view invite, bool masque);

}  // namespace velquin::cli::console
