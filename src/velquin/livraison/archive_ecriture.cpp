/*
 * Defines the accessor that loads libarchive's writing functions on first call.
 */
#include "velquin/livraison/archive_ecriture.hpp"

namespace velquin::livraison {

VELQUIN_DEFINIR_TABLE_ARCHIVE(ApiEcritureArchive, ecriture_archive, VELQUIN_ECRITURE_ARCHIVE)

}  // namespace velquin::livraison
