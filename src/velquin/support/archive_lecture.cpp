/*
 * Defines lecture_archive, which fills its libarchive table on first call.
 */
#include "velquin/support/archive_lecture.hpp"

namespace velquin::support {

VELQUIN_DEFINIR_TABLE_ARCHIVE(ApiLectureArchive, lecture_archive, VELQUIN_LECTURE_ARCHIVE)

}  // namespace velquin::support
