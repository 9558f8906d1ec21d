#pragma once
// The libarchive functions that read an archive held in memory (archive_dynamique.hpp says how they
// are reached).

#include "velquin/livraison/archive_dynamique.hpp"

namespace velquin::livraison {

#define VELQUIN_LECTURE_ARCHIVE(X) \
  X(read_new)                      \
  X(read_free)                     \
  X(read_support_filter_gzip)      \
  X(read_support_format_tar)       \
  X(read_support_format_zip)       \
  X(read_open_memory)              \
  X(read_next_header)              \
  X(read_data)                     \
  X(entry_pathname)                \
  X(entry_filetype)                \
  X(entry_hardlink)                \
  X(entry_size)                    \
  X(entry_size_is_set)

struct ApiLectureArchive {
  VELQUIN_LECTURE_ARCHIVE(VELQUIN_CHAMP_ARCHIVE)
};

// Loads once (thread-safe). Throws std::runtime_error with a French message when libarchive cannot be
// loaded.
const ApiLectureArchive& lecture_archive();

}  // namespace velquin::livraison
