#pragma once
// Copying a text to the clipboard: the terminal's clipboard sequence (OSC 52), which reaches the
// user's own machine even over ssh, and the system's clipboard program when one is installed
// (pbcopy, wl-copy, xclip, xsel), each given 1 s. Nothing here reports a failure: a copy that could
// not be made leaves the screen as it was.
//
// Any thread; the programs are run on the calling thread, which they keep up to 1 s each.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace velquin::cli::console {

inline constexpr std::chrono::milliseconds DELAI_PRESSE_PAPIERS{1000};

// ESC "]52;c;" the text in standard Base64, ESC "\".
std::string sequence_presse_papiers(std::string_view texte);

// The clipboard programs to try, in order, as argument vectors; only those found on the search path.
std::vector<std::vector<std::string>> programmes_presse_papiers();

// Gives the text to the first program that takes it; waits for each at most DELAI_PRESSE_PAPIERS.
void donner_aux_programmes(std::string_view texte);

}  // namespace velquin::cli::console
