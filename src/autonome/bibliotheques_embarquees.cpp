// The shared object the self-contained executable carries inside itself and opens on first use
// (support/bibliotheque_dynamique): libcurl, OpenSSL and libarchive's readers, linked from static
// archives. The linker takes from those only what something refers to: this table refers to every
// function velquin looks up in the object, and bibliotheques_embarquees.map exports them.

#include <openssl/evp.h>

#include "velquin/livraison/archive_lecture.hpp"
#include "velquin/support/curl_dynamique.hpp"
#include "velquin/support/empreinte.hpp"

#define VELQUIN_ANCRE_CURL(nom) reinterpret_cast<const void*>(&::curl_##nom),
#define VELQUIN_ANCRE_ARCHIVE(nom) reinterpret_cast<const void*>(&::archive_##nom),
#define VELQUIN_ANCRE_CRYPTO(nom, fonction) reinterpret_cast<const void*>(&::fonction),

extern "C" __attribute__((used)) const void* const velquin_fonctions_embarquees[] = {
    VELQUIN_FONCTIONS_CURL(VELQUIN_ANCRE_CURL) VELQUIN_LECTURE_ARCHIVE(VELQUIN_ANCRE_ARCHIVE)
        VELQUIN_FONCTIONS_CRYPTO(VELQUIN_ANCRE_CRYPTO)};
