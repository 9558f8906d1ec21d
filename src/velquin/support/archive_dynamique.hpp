#pragma once
// libarchive loaded on first use rather than at exec (bibliotheque_dynamique.hpp says why): with its
// compression libraries and libxml2 it would cost every start, while only an update or the release
// tooling reads or writes an archive. The self-contained executable has it linked in instead.

#include <archive.h>
#include <archive_entry.h>

namespace velquin::support {

// The libarchive functions the program uses, each under its name without the "archive_" prefix.
#define VELQUIN_FONCTIONS_ARCHIVE(X) \
  X(read_new)                        \
  X(read_free)                       \
  X(read_support_filter_gzip)        \
  X(read_support_format_tar)         \
  X(read_support_format_zip)         \
  X(read_open_memory)                \
  X(read_next_header)                \
  X(read_data)                       \
  X(write_new)                       \
  X(write_free)                      \
  X(write_add_filter_gzip)           \
  X(write_set_format_ustar)          \
  X(write_set_format_zip)            \
  X(write_set_options)               \
  X(write_open_filename)             \
  X(write_header)                    \
  X(write_data)                      \
  X(write_close)                     \
  X(entry_new)                       \
  X(entry_free)                      \
  X(entry_pathname)                  \
  X(entry_filetype)                  \
  X(entry_hardlink)                  \
  X(entry_size)                      \
  X(entry_size_is_set)               \
  X(entry_set_pathname)              \
  X(entry_set_filetype)              \
  X(entry_set_perm)                  \
  X(entry_set_size)                  \
  X(entry_set_mtime)

struct ApiArchive {
#define VELQUIN_CHAMP_ARCHIVE(nom) decltype(&::archive_##nom) nom;  // NOLINT(bugprone-macro-parentheses)
  VELQUIN_FONCTIONS_ARCHIVE(VELQUIN_CHAMP_ARCHIVE)
#undef VELQUIN_CHAMP_ARCHIVE
};

// Loads the library once (thread-safe). Throws std::runtime_error with a French message when it
// cannot be loaded.
const ApiArchive& libarchive();

}  // namespace velquin::support
