#include "velquin/support/archive_ecriture.hpp"

namespace velquin::support {

const ApiEcritureArchive& ecriture_archive() {
  static const ApiEcritureArchive table = [] {
    ApiEcritureArchive api{};
    VELQUIN_REMPLIR_ARCHIVE(VELQUIN_ECRITURE_ARCHIVE)
    return api;
  }();
  return table;
}

}  // namespace velquin::support
