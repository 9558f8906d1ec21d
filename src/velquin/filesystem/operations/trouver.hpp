#pragma once
// Finding files by name below a folder. No shared state: any thread may call it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velquin/support/json.hpp"

namespace velquin::filesystem::operations {

// A shell wildcard matched against a whole file name, code point by code point and case-sensitively:
// "*" any run of characters, "?" one character, "[...]" one character of the set, "[!...]" one
// character outside it. In a set, "a-z" is a range (an empty range such as "z-a" holds nothing), "-"
// first or last and "]" first are themselves, "^" is an ordinary character; a "[" without its "]" is
// an ordinary character. "\" escapes nothing. A byte that is not UTF-8 counts as one character.
// Immutable once built; threads may share it.
class MotifNom {
 public:
  explicit MotifNom(std::string_view motif);
  bool correspond(std::string_view nom) const;

 private:
  // "*", or one character: a literal is a set of one, "?" the negation of the empty set.
  struct Jeton {
    bool etoile = false;
    bool nie = false;
    std::vector<std::pair<char32_t, char32_t>> plages;  // inclusive bounds
    bool accepte(char32_t c) const;
  };
  std::size_t lire_ensemble(const std::u32string& motif, std::size_t debut);

  std::vector<Jeton> jetons_;
};

struct OptionsFind {
  support::Json extensions = "";  // text or list, as parse_extensions takes it; shown as received
  long max_depth = 25;
  long max_results = 100;
};

// `root` (empty: ".") resolved against `base`; {error "racine introuvable: {search_root}"} when it
// does not exist. Otherwise {root, query {name_pattern, extensions}, count, truncated, matches
// [{path, size_bytes, modified}]}: the files of iter_files whose last component matches
// `name_pattern`, in the walk's order, at most `max_results` of them, `truncated` true when that
// many were collected. `size_bytes` and `modified` are the entry's own, a link's rather than its
// target's (as `ls -l` shows them). `modified` is UTC ISO 8601 with "+00:00", microseconds when not zero. A
// root that is a file yields no match. A file that vanishes before it is examined is left out; any other
// failure to examine one throws std::system_error for the caller to report.
support::Json find_paths(std::string_view root = ".", std::string_view name_pattern = "*",
                         const OptionsFind& options = {},
                         const std::optional<std::filesystem::path>& base = std::nullopt);

}  // namespace velquin::filesystem::operations
