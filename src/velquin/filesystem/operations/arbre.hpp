#pragma once
// A folder drawn as a text tree for the model and the user, bounded in depth and in lines.
// No shared state: any thread may call it.

#include <filesystem>
#include <optional>
#include <string_view>

#include "velquin/support/json.hpp"

namespace velquin::filesystem::operations {

// `root` (empty: ".") resolved against `base`; {error "répertoire introuvable: {search_root}"} when
// it is not an accessible folder. Otherwise {root, tree, truncated}.
//
// `max_depth` and `max_entries` are taken as the model sends them and bounded with clamp_int: 0..8
// (5 when not an integer) and 10..400 (250). The first line is the root's name and "/"; the root's
// children are at depth 0, so depth d shows d + 1 levels. Each folder's children, hidden and ignored
// names left out, come folders first (links followed), then by lower-case name. A folder that is not
// a link is followed and drawn with "/"; a link to a folder is drawn like a file. The tree stops at
// `max_entries` lines, the root line included, and `truncated` is true when it holds that many.
// Unreadable folders draw nothing; names that are not UTF-8 are drawn with U+FFFD.
support::Json explore_tree(std::string_view root = ".", const support::Json& max_depth = 5,
                           const support::Json& max_entries = 250,
                           const std::optional<std::filesystem::path>& base = std::nullopt);

}  // namespace velquin::filesystem::operations
