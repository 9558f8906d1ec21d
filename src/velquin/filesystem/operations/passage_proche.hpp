#pragma once
// When the edit cannot find a snippet, it shows the passage of the file that resembles it most, so
// that the model can copy the right text on its next try. The resemblance is the Ratcliff–Obershelp
// ratio over code points. No state: any thread may call.

#include <string>
#include <string_view>
#include <vector>

namespace velquin::filesystem::operations {

// 2·M / (|a| + |b|), lengths in code points, M the total length of the matching blocks: the longest
// common run (first in a, then first in b, among equally long ones), then the same search on both
// sides of it, recursively. When b holds 200 code points or more, one occurring in b more than
// |b| / 100 + 1 times is popular: the run search ignores it, and the run found (or, failing one, the
// empty run at the start of both ranges) is then extended backward and forward over equal code
// points, popular or not. 1.0 when both texts are empty.
double ratio_similarite(std::string_view a, std::string_view b);

// `lignes`: the file's lines without their ends. `aiguille`: the snippet normalised (prefixes
// removed, lines trimmed, blank lines dropped, joined by LF); its number of lines, at least 1, is the
// window size. The window starting at each line (fewer lines near the end), its lines trimmed and
// joined by LF, is scored with ratio_similarite(aiguille, window), 0 for an empty `aiguille`; the
// first best-scoring line wins. Returns 15 lines from two lines before it (never before the first),
// each written "N|text" with the file's untrimmed text, joined by LF; empty for an empty file.
std::string passage_proche(const std::vector<std::string>& lignes, std::string_view aiguille);

}  // namespace velquin::filesystem::operations
