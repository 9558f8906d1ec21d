#pragma once
// How the model sees and changes file contents: a numbered read window, a whole-file write (or
// append), and an edit that replaces one snippet or a range of lines. The edit forgives what small
// models get wrong when they copy text (line-number prefixes copied from a read window, indentation,
// a range whose numbers have drifted), says in French why it fails, and shows the nearest passage
// when the snippet cannot be found. Nothing is written when an edit fails.
//
// Each operation returns a JSON object whose keys come in a fixed order; a foreseen failure is an
// object with `error`. What is not foreseen throws and is reported by the tool registry: a file that
// cannot be read (std::system_error), a write the system refuses (std::system_error,
// std::filesystem::filesystem_error), a file the edit cannot decode as UTF-8 (std::runtime_error).
// The file is then left untouched.
//
// Lines are those of decouper_lignes, so that read, edit and grep number them alike. A path is
// resolved with `resolve` against `base` (the workspace); results carry the absolute path. Any
// thread may call: writes and edits of one file are serialised within the process, and files are
// replaced whole, through links (see texte_ecriture.hpp).

#include <filesystem>
#include <optional>
#include <string_view>

#include "velquin/support/json.hpp"

namespace velquin::filesystem::operations {

class Racine;

// With a `racine`, every operation below reaches its file without leaving that folder, links and
// races included (see confinement.hpp); a file that leads outside fails as a system error (EXDEV).

// At most `max_lines` lines from `start_line` (raised to 1), each written as its number, "|" and its
// text, joined by LF: {path, start_line, end_line, total_lines, content, has_more}; `end_line` is
// `start_line` when nothing is shown. Both numbers go through clamp_int, a value that is not a
// number giving the default. Invalid UTF-8 reads as U+FFFD.
support::Json read_text(std::string_view path, const support::Json& start_line = 1,
                        const support::Json& max_lines = 300,
                        const std::optional<std::filesystem::path>& base = std::nullopt,
                        const Racine* racine = nullptr);

// Replaces the file's content with `content`, or appends it, creating the missing parent folders:
// {written, append, bytes}, `bytes` being the UTF-8 length of `content`.
support::Json write_text(std::string_view path, std::string_view content, bool append = false,
                         const std::optional<std::filesystem::path>& base = std::nullopt,
                         const Racine* racine = nullptr);

// The edit. `start_line` and `end_line` are 1-based and inclusive, 0 (or null, or "") meaning not
// given; integers and decimal text are accepted. With a range and an empty `old`, or a range whose
// lines copy `old` (once normalised), the range gives way to `new_text`:
// {edited, replacements, start_line, end_line}. Otherwise `old` must be found exactly once:
// verbatim, then without copied line-number prefixes ({edited, replacements}), then line by line
// with the indentation forgiven ({edited, replacements, indentation}). Only the replaced stretch of
// the file changes; inserted text takes the file's line end.
support::Json replace_text(std::string_view path, std::string_view old = {}, std::string_view new_text = {},
                           const support::Json& start_line = 0, const support::Json& end_line = 0,
                           const std::optional<std::filesystem::path>& base = std::nullopt,
                           const Racine* racine = nullptr);

}  // namespace velquin::filesystem::operations
