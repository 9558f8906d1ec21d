#pragma once
// Searching text in the files below a folder, line by line. No shared state: any thread may call it.
// Each call walks the tree on its own thread and searches the files on a pool of its own (one thread
// per core, at most 8), which it joins before returning.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "velquin/support/json.hpp"

namespace velquin::filesystem::operations {

class Racine;

struct OptionsGrep {
  bool regex = false;  // the pattern is a regular expression rather than a plain text
  bool ignore_case = true;
  support::Json extensions = "";  // text or list, as parse_extensions takes it
  long context_lines = 2;
  long max_depth = 25;
  long max_results = 80;
  // When set, a file that leads outside it (a link to elsewhere) is passed over unread.
  const Racine* confinement = nullptr;
};

// Every line (as decouper_lignes cuts it) of the text files of iter_files below `root` (empty: ".",
// resolved against `base`) that holds `pattern`: as a substring, both sides in Unicode lower case
// when `ignore_case`; or, with `regex`, as a search of the expression, compiled caseless when
// `ignore_case`. Result {root, pattern, count, truncated, matches [{path, line, context [{line,
// text}]}]}, `context` holding the lines from `context_lines` before the match to as many after it,
// clipped to the file. The search returns as soon as it holds `max_results` matches, with `truncated`
// true; files are visited in the walk's order. Files that are not text or cannot be read are passed
// over.
//
// Errors as values: {error "pattern requis"}, {error "racine introuvable: {search_root}"},
// {error "regex invalide: {exc}"} with the engine's message. Matching a pathological expression may
// throw std::runtime_error when the engine gives up; the caller reports it.
support::Json grep_paths(std::string_view root = ".", std::string_view pattern = "",
                         const OptionsGrep& options = {},
                         const std::optional<std::filesystem::path>& base = std::nullopt);

namespace detail {
// A larger text file is screened in pieces of this size before any of it is cut into lines.
inline constexpr std::size_t MORCEAU_LU = std::size_t{256} * 1024;

// grep_paths with the files searched on `fils` threads (at least one); the result does not depend
// on their number.
support::Json grep_paths(std::string_view root, std::string_view pattern, const OptionsGrep& options,
                         const std::optional<std::filesystem::path>& base, std::size_t fils);
}  // namespace detail

}  // namespace velquin::filesystem::operations
