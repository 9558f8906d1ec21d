#pragma once
// Text that comes from outside (the model's answer, tool names and arguments, server messages) is
// painted into the terminal. A control character or an escape sequence in it could move the cursor,
// rewrite the frame, change the window title or the terminal's modes: such text goes through
// assainir before it is painted.

#include <string>
#include <string_view>

namespace velquin::support {

// The text as valid UTF-8 (bad bytes become U+FFFD) without escape sequences (CSI, OSC, DCS and the
// other string sequences up to their terminator, two-character escapes) and without the other
// controls: C0 except tab and line feed, DEL, C1. Carriage returns go as well, so a CR LF end
// becomes a line feed. Plain text comes back unchanged.
std::string assainir(std::string_view texte);

// Text printed as it is (the plain answer, file names and contents shown by commands): assainir when
// standard output (standard error with `erreur`) is a terminal, the bytes unchanged when it is a pipe
// or a file, so that a redirected output keeps exactly what the model or the file holds.
std::string assainir_si_terminal(std::string_view texte, bool erreur = false);

}  // namespace velquin::support
