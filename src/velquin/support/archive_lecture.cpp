#include "velquin/support/archive_lecture.hpp"

namespace velquin::support {

const ApiLectureArchive& lecture_archive() {
  static const ApiLectureArchive table = [] {
    ApiLectureArchive api{};
    VELQUIN_REMPLIR_ARCHIVE(VELQUIN_LECTURE_ARCHIVE)
    return api;
  }();
  return table;
}

}  // namespace velquin::support
