/*
 * Fills one table of libarchive function pointers, from the linked library or from
 * libarchive.so.13 opened at run time, and returns that same table afterwards.
 */
#include "velquin/support/archive_dynamique.hpp"

#include "velquin/support/bibliotheque_dynamique.hpp"

namespace velquin::support {

namespace {

ApiArchive charger() {
  ApiArchive api{};
#ifdef VELQUIN_BIBLIOTHEQUES_LIEES
#define VELQUIN_LIER_ARCHIVE(nom) api.nom = &::archive_##nom;
#else
  const Bibliotheque bibliotheque("libarchive.so.13", "libarchive");
#define VELQUIN_LIER_ARCHIVE(nom) bibliotheque.lier(api.nom, "archive_" #nom);
#endif
  VELQUIN_FONCTIONS_ARCHIVE(VELQUIN_LIER_ARCHIVE)
#undef VELQUIN_LIER_ARCHIVE
  return api;
}

}  // namespace

const ApiArchive& libarchive() {
  // If charger throws, the static stays uninitialised and the next call tries again.
  static const ApiArchive api = charger();
  return api;
}

}  // namespace velquin::support
