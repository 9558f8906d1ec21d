/*
 * Turns the VELQUIN_LECTURE_ARCHIVE list into the table that lecture_archive() returns.
 */
#include "velquin/livraison/archive_lecture.hpp"

namespace velquin::livraison {

VELQUIN_DEFINIR_TABLE_ARCHIVE(ApiLectureArchive, lecture_archive, VELQUIN_LECTURE_ARCHIVE)

}  // namespace velquin::livraison
