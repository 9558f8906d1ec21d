#pragma once
// libarchive loaded on first use rather than at exec (bibliotheque_dynamique.hpp says why): with its
// compression libraries it would cost every start, while only an update or the release tooling reads
// or writes an archive. The self-contained executable has it linked in instead.
//
// Reading and writing are two tables in two objects (archive_lecture, archive_ecriture): a program
// that only reads, linked statically, then pulls in none of libarchive's writers, whose table of every
// format would bring libxml2 and ICU along.

#include <archive.h>
#include <archive_entry.h>

#include "velquin/support/bibliotheque_dynamique.hpp"

// Declares the members of a table: one pointer per function of LISTE, named without "archive_".
#define VELQUIN_CHAMP_ARCHIVE(nom) decltype(&::archive_##nom) nom;  // NOLINT(bugprone-macro-parentheses)

// The body of a function that fills the table `api` with the functions of LISTE: taken from the
// linked library in the self-contained build, from libarchive.so.13 otherwise.
#ifdef VELQUIN_BIBLIOTHEQUES_LIEES
#define VELQUIN_LIER_ARCHIVE(nom) api.nom = &::archive_##nom;
#define VELQUIN_REMPLIR_ARCHIVE(LISTE) LISTE(VELQUIN_LIER_ARCHIVE)
#else
#define VELQUIN_LIER_ARCHIVE(nom) bibliotheque.lier(api.nom, "archive_" #nom);
#define VELQUIN_REMPLIR_ARCHIVE(LISTE)                               \
  const Bibliotheque bibliotheque("libarchive.so.13", "libarchive"); \
  LISTE(VELQUIN_LIER_ARCHIVE)
#endif

// Defines `fonction`, which fills a table of type `Type` with the functions of LISTE on its first
// call (thread-safe) and returns it; it throws std::runtime_error when libarchive cannot be loaded.
#define VELQUIN_DEFINIR_TABLE_ARCHIVE(Type, fonction, LISTE) \
  const Type& fonction() {                                   \
    static const Type table = [] {                           \
      Type api{};                                            \
      VELQUIN_REMPLIR_ARCHIVE(LISTE)                         \
      return api;                                            \
    }();                                                     \
    return table;                                            \
  }
