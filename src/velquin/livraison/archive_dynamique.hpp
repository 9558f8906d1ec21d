#pragma once
// libarchive loaded on first use rather than at exec (bibliotheque_dynamique.hpp says why): with its
// compression libraries it would cost every start, while only an update or the release tooling reads
// or writes an archive.
//
// Reading and writing are two tables (archive_lecture, archive_ecriture): the shared object the
// self-contained executable carries holds the readers only, since any one of libarchive's writers
// pulls in its table of every format, and with it libxml2 and ICU.

#include <archive.h>
#include <archive_entry.h>

#include "velquin/support/bibliotheque_dynamique.hpp"

// Declares the members of a table: one pointer per function of LISTE, named without "archive_".
#define VELQUIN_CHAMP_ARCHIVE(nom) decltype(&::archive_##nom) nom;  // NOLINT(bugprone-macro-parentheses)

#define VELQUIN_LIER_ARCHIVE(nom) bibliotheque.lier(api.nom, "archive_" #nom);

// Defines `fonction`, which fills a table of type `Type` with the functions of LISTE on its first
// call (thread-safe) and returns it; it throws std::runtime_error when libarchive cannot be loaded.
#define VELQUIN_DEFINIR_TABLE_ARCHIVE(Type, fonction, LISTE)                      \
  const Type& fonction() {                                                        \
    static const Type table = [] {                                                \
      const support::Bibliotheque bibliotheque("libarchive.so.13", "libarchive"); \
      Type api{};                                                                 \
      LISTE(VELQUIN_LIER_ARCHIVE)                                                 \
      return api;                                                                 \
    }();                                                                          \
    return table;                                                                 \
  }
