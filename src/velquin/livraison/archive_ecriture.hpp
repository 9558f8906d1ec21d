#pragma once
// The libarchive functions that write an archive file (archive_dynamique.hpp says how they are
// reached).

#include "velquin/livraison/archive_dynamique.hpp"

namespace velquin::livraison {

#define VELQUIN_ECRITURE_ARCHIVE(X) \
  X(write_new)                      \
  X(write_free)                     \
  X(write_add_filter_gzip)          \
  X(write_set_format_ustar)         \
  X(write_set_format_zip)           \
  X(write_set_options)              \
  X(write_open_filename)            \
  X(write_header)                   \
  X(write_data)                     \
  X(write_close)                    \
  X(entry_new)                      \
  X(entry_free)                     \
  X(entry_set_pathname)             \
  X(entry_set_filetype)             \
  X(entry_set_perm)                 \
  X(entry_set_size)                 \
  X(entry_set_mtime)

struct ApiEcritureArchive {
  VELQUIN_ECRITURE_ARCHIVE(VELQUIN_CHAMP_ARCHIVE)
};

// Loads once (thread-safe). Throws std::runtime_error with a French message when libarchive cannot be
// loaded.
const ApiEcritureArchive& ecriture_archive();

}  // namespace velquin::livraison
