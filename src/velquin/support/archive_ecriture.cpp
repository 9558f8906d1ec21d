/*
 * Defines ecriture_archive, which fills its libarchive table on first call.
 */
#include "velquin/support/archive_ecriture.hpp"

namespace velquin::support {

VELQUIN_DEFINIR_TABLE_ARCHIVE(ApiEcritureArchive, ecriture_archive, VELQUIN_ECRITURE_ARCHIVE)

}  // namespace velquin::support
