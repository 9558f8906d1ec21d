#pragma once
// Reading the lines of the interactive loop: through the palette at a terminal, or a plain read
// elsewhere.
//
// Threads: the thread that owns the terminal.

#include <string>

#include "velquin/cli/commandes/session.hpp"
#include "velquin/cli/interruption/sigint.hpp"
#include "velquin/cli/terminal/reponse.hpp"

namespace velquin::cli {

using terminal::Saisie;

// A line, trimmed. The plain read (the prompt written as it is, then `simple`) serves when `plain`
// is set, when there is no session, or when descriptors 0 and 1 are not both terminals; otherwise
// read_line.
Saisie read_input(const std::string& invite, const commandes::Session* session, bool plain,
                  interruption::LecteurLignes& simple);

// A line typed in the palette, trimmed: styled prompt on the session's workspace, history of the
// process, completion menu while typing, toolbar. The palette is made once and kept for the whole
// process; each call gives it a completer on the session as it is now. Fin::fin_entree when the
// terminal cannot be driven.
Saisie read_line(const commandes::Session& session);

}  // namespace velquin::cli
