#pragma once
// The workspace's full-text index: one row per source or text file (its relative path, the names of
// the symbols it declares, its text) in an SQLite FTS5 table, so that the model finds files by path,
// symbol or content without walking the tree.
//
// The index is complete only after a full indexing pass, which records itself in `meta` within its
// own transaction. A search that finds no such record, or an empty table, makes that pass first: an
// index born from the agent's first edit (holding that one file) is thus completed at the first
// search instead of answering from a single file forever.
//
// Every operation opens its own connection and closes it before returning, so any number of
// IndexFTS objects, on any threads, may work on the same workspace at once. Database failures (a
// lock held longer than the busy timeout, a damaged file, a folder that cannot be written) are
// thrown as ErreurIndex carrying SQLite's message; the callers decide what to show.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "velquin/filesystem/index/sqlite.hpp"
#include "velquin/support/json.hpp"

namespace velquin::filesystem::index {

// Suffixes indexed, compared lower-cased.
inline constexpr std::array<std::string_view, 30> EXTENSIONS_INDEX = {
    ".c",   ".h",   ".go",  ".js",  ".kt",   ".md",   ".py",   ".rb",   ".rs",   ".sh",
    ".ts",  ".cjs", ".cpp", ".css", ".hpp",  ".jsx",  ".mjs",  ".php",  ".pyi",  ".sql",
    ".tsx", ".txt", ".vue", ".yml", ".html", ".java", ".json", ".toml", ".yaml", ".svelte"};

// Folder names never indexed, wherever they appear below the workspace. Other hidden folders are
// indexed (.github holds workflows worth finding).
inline constexpr std::array<std::string_view, 15> IGNORE_DIRS_INDEX = {
    "dist", "venv", "build", "target", "vendor",      "__pycache__", "node_modules", ".hg",
    ".git", ".svn", ".tox",  ".venv",  ".mypy_cache", ".velquin",    ".pytest_cache"};

inline constexpr std::uintmax_t MAX_FICHIER = 400000;  // bytes; larger files are never read
inline constexpr long MAX_HITS = 30;

// A declaration at a line start (multi-line `^`): optional export and async, a keyword, the captured
// name. Letting a match also begin at the "\n" before the line would find the same names, each
// match merely starting one character earlier; anchored on line starts alone, the engine skips from
// line to line instead of trying every byte, four times faster over a tree of C headers.
inline constexpr std::string_view SYMBOLE =
    R"(^\s*(?:export\s+)?(?:async\s+)?(?:def|class|function|const|let|var|fn|func|type|interface|struct)\s+([A-Za-z_][\w]*))";

// The database file: .velquin/index/fts.sqlite in the workspace.
std::filesystem::path chemin_index(const std::filesystem::path& workspace);

class IndexFTS {
 public:
  // `workspace` is resolved here. Creates .velquin/index (with its parents) and the schema; throws
  // ErreurIndex when either fails. `attente`: the busy timeout of every connection.
  explicit IndexFTS(const std::filesystem::path& workspace,
                    std::chrono::milliseconds attente = std::chrono::seconds(30));

  // Empties the table and indexes the whole workspace in one transaction: {indexed, path}.
  support::Json rebuild() const;

  // Re-indexes each path (relative to the workspace or absolute), dropping the rows of those that no
  // longer qualify; paths outside the workspace are passed over. One transaction: {updated}.
  support::Json update_paths(const std::vector<std::string>& chemins) const;

  // {query, matches [{path, symbols, snippet}], count}, or {error "query vide", matches []} for a
  // blank query. `limit` is the model's raw value: 20 when absent or 0, bounded to 1..MAX_HITS.
  // Completes the index first when it has never been completed or is empty.
  support::Json search(const std::string& query, const support::Json& limit = nullptr) const;

 private:
  // Empties the table, indexes every selected file and records the pass; inside the caller's
  // transaction. Returns the number of files indexed.
  std::size_t indexer_tout(Connexion& connexion) const;
  // Runs indexer_tout when no complete pass is recorded or the table is empty.
  void completer(Connexion& connexion) const;

  std::filesystem::path workspace_;
  std::filesystem::path base_;
  std::chrono::milliseconds attente_;
};

namespace detail {

// The FTS5 expression for a (trimmed) query: its first 12 runs of [A-Za-z0-9_./-], each quoted as a
// phrase, joined by " OR "; without any such run, the query itself with every `"` doubled.
std::string fts_query(std::string_view query);

}  // namespace detail

}  // namespace velquin::filesystem::index
