#pragma once
// What the user decides on (the command a question asks about, the path a file tool would write, the
// command a trace shows) must be seen exactly as it will be used. assainir drops what the terminal
// would interpret, which hides it: a decision text goes through rendre_visible instead, which writes
// every such character as a visible escape, and relire_visible gives the exact original back.
//
// The visible form:
//   - a C0 control other than the line feed, DEL, and each byte that is not part of valid UTF-8
//     become \xNN (two lower-case hexadecimal digits);
//   - a code point a terminal shows as nothing or that reorders its neighbours becomes \u{HEX}
//     (lower-case, no leading zero): the C1 controls U+0080..U+009F, the format characters (category
//     Cf: U+200B..U+200F, U+202A..U+202E, U+2066..U+2069, U+FEFF, the tags U+E0000..U+E007F...), the
//     default ignorable code points (variation selectors, fillers...), the line and paragraph
//     separators U+2028 and U+2029, and the unassigned code points;
//   - a backslash is written doubled when what follows it would otherwise read as an escape: another
//     backslash, an "x", a "u", or a character written as an escape. Any other backslash stays single,
//     so that `grep 'a\.b'` or a backslash at the end shows unchanged;
//   - the line feed stays a line feed, and everything else is written as it is.
// relire_visible reads "\\" as one backslash, "\xNN" as that byte, "\u{HEX}" as that code point, and
// any other backslash as itself.

#include <cstddef>
#include <string>
#include <string_view>

namespace velquin::cli::console {

// The text in the visible form: valid UTF-8 without any control character but the line feed.
std::string rendre_visible(std::string_view texte);

// The exact inverse of rendre_visible: relire_visible(rendre_visible(t)) == t for any bytes t.
std::string relire_visible(std::string_view visible);

// The first `maximum` characters of a visible text, an escape counted by the characters it shows and
// kept whole or left out, never cut.
std::string couper_visible(std::string_view visible, std::size_t maximum);

}  // namespace velquin::cli::console
