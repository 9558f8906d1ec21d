#pragma once
// Listing a folder, flat or recursive, in path order: names compared code point by code point,
// component by component, a path before the paths below it. No shared state: any thread may call it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "velquin/support/json.hpp"

namespace velquin::filesystem::operations {

// The recursive listing stops at this many entries.
inline constexpr std::size_t MAX_ENTREES_RECURSIVES = 500;

// `path` resolved against `base`; {error "répertoire introuvable: {target}"} when it is not a folder.
//
// Flat: {path, entries [{name, type, size_bytes}]}, every entry of the folder, hidden and ignored
// ones included. Recursive: {path, recursive true, entries [{path, type, size_bytes}], truncated}:
// entries below the folder down to `max_depth` levels (1: direct children), hidden and ignored
// names left out and not entered, a link to a folder listed but not entered, each `path` relative to
// the listed folder with "/" between components; at most MAX_ENTREES_RECURSIVES entries, `truncated`
// true when the list holds that many.
//
// `type` is "dir" for a folder (links followed), "file" for anything else, a broken link included;
// `size_bytes`, for a "file", is the entry's own size as `ls -l` shows it: a regular file's, or a
// link's (the length of the path it holds, never its target's); null otherwise. Names that are not
// UTF-8 are shown with U+FFFD.
//
// Throws std::system_error when an entry cannot be examined for a reason other than its absence (a
// permission refused), and std::filesystem::filesystem_error when the folder of a flat listing
// cannot be read; the caller reports both. Unreadable folders below a recursive listing are passed
// over.
support::Json list_entries(std::string_view path = ".", bool recursive = false, long max_depth = 3,
                           const std::optional<std::filesystem::path>& base = std::nullopt);

}  // namespace velquin::filesystem::operations
