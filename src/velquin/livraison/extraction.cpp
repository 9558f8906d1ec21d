/*
 * Takes the program file out of an archive held in memory, without writing anything to disk.
 * extraire_binaire picks the format from the leading bytes, opens a libarchive reader for that
 * format alone, then walks the headers up to the end of the archive. Each entry is skipped as a
 * directory, refused, or read whole into a string. The reader uses the caller's bytes in place, so
 * the archive string must outlive it.
 */
#include "velquin/livraison/extraction.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "velquin/livraison/archive_lecture.hpp"
#include "velquin/livraison/erreur.hpp"
#include "velquin/livraison/telechargement.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::livraison {

namespace {

const livraison::ApiLectureArchive& api_lecture() { return livraison::lecture_archive(); }

struct LibererLecteur {
  void operator()(archive* a) const { api_lecture().read_free(a); }
};
using Lecteur = std::unique_ptr<archive, LibererLecteur>;

enum class Format { zip, tar_gz };

[[noreturn]] void refuser() { throw LivraisonError(ARCHIVE_REFUSEE); }

std::optional<Format> format_de(const std::string& archive) {
  if (archive.starts_with("PK")) return Format::zip;
  if (archive.starts_with("\x1F\x8B")) return Format::tar_gz;
  return std::nullopt;
}

// Compares whole components, so "a/../b" is caught at its second part while "a..b" passes. When no
// "/" is left, fin is clamped to the size and the next debut lies past it, which ends the loop.
bool a_composant_parent(std::string_view nom) {
  for (std::size_t debut = 0; debut <= nom.size();) {
    const std::size_t fin = std::min(nom.find('/', debut), nom.size());
    if (nom.substr(debut, fin - debut) == "..") return true;
    debut = fin + 1;
  }
  return false;
}

// Only a bare program name, at most behind one "./", may be taken out: nothing that could name a
// place of its own.
bool nom_accepte(const char* brut) {
  // Building a std::string from a null pointer is undefined, so a missing name is refused first.
  if (brut == nullptr) return false;
  std::string nom = brut;
  // With backslashes turned into slashes, "..\velquin" meets the same tests as "../velquin".
  std::replace(nom.begin(), nom.end(), '\\', '/');
  nom = support::rogner(nom);
  if (nom.empty() || nom.ends_with('/') || nom.starts_with('/') || a_composant_parent(nom)) return false;
  // Removed once only: "./velquin" becomes "velquin", while "././velquin" and ".//velquin" still
  // hold a "/" and are refused by the next test.
  if (nom.starts_with("./")) nom.erase(0, 2);
  if (nom.find('/') != std::string::npos) return false;
  return std::find(NOMS_BINAIRES.begin(), NOMS_BINAIRES.end(), nom) != NOMS_BINAIRES.end();
}

Lecteur ouvrir(const std::string& archive, Format format) {
  Lecteur lecteur(api_lecture().read_new());
  if (!lecteur) throw std::bad_alloc();
  if (format == Format::zip) {
    api_lecture().read_support_format_zip(lecteur.get());
  } else {
    api_lecture().read_support_filter_gzip(lecteur.get());
    api_lecture().read_support_format_tar(lecteur.get());
  }
  if (api_lecture().read_open_memory(lecteur.get(), archive.data(), archive.size()) != ARCHIVE_OK) refuser();
  return lecteur;
}

// The member's data, never more than the limit plus the one byte that shows it was over.
std::string lire_membre(archive* lecteur, std::size_t declaree) {
  std::string contenu;
  // The declared size is already known to be within the limit: one allocation, no regrowth.
  contenu.reserve(declaree + 1);
  std::array<char, 1 << 16> tampon{};
  for (;;) {
    // With exactly LIMITE_ARCHIVE bytes read, reste is 1: one more byte takes the size over the
    // limit and is refused below. Since the loop never goes on past the limit, the subtraction
    // cannot wrap.
    const std::size_t reste = LIMITE_ARCHIVE + 1 - contenu.size();
    const la_ssize_t lus = api_lecture().read_data(lecteur, tampon.data(), std::min(tampon.size(), reste));
    if (lus < 0) refuser();
    if (lus == 0) break;
    contenu.append(tampon.data(), static_cast<std::size_t>(lus));
    if (contenu.size() > LIMITE_ARCHIVE) refuser();
  }
  return contenu;
}

// The declared size must be usable before a byte is read, and the data must then be exactly that.
std::string lire_fichier(archive* lecteur, archive_entry* entree, Format format) {
  // A tar entry must be a regular file. For a ZIP only the symbolic link type is refused here; the
  // caller has already skipped directories.
  const bool lien = format == Format::zip ? api_lecture().entry_filetype(entree) == AE_IFLNK
                                          : api_lecture().entry_filetype(entree) != AE_IFREG;
  if (lien || api_lecture().entry_hardlink(entree) != nullptr || !api_lecture().entry_size_is_set(entree))
    refuser();
  const la_int64_t declaree = api_lecture().entry_size(entree);
  // Refusing zero or less first rules out an empty program and lets the signed size be cast
  // without changing its value.
  if (declaree <= 0 || static_cast<std::uint64_t>(declaree) > LIMITE_ARCHIVE) refuser();
  std::string contenu = lire_membre(lecteur, static_cast<std::size_t>(declaree));
  if (contenu.size() != static_cast<std::size_t>(declaree)) refuser();
  return contenu;
}

}  // namespace

std::string extraire_binaire(const std::string& archive) {
  const auto format = format_de(archive);
  if (!format) refuser();
  const Lecteur lecteur = ouvrir(archive, *format);
  std::optional<std::string> programme;
  for (;;) {
    archive_entry* entree = nullptr;
    const int etat = api_lecture().read_next_header(lecteur.get(), &entree);
    // Only the end of the archive leaves the loop, so an extra file or a damaged header after the
    // program still refuses the whole archive. A mere libarchive warning is refused as well.
    if (etat == ARCHIVE_EOF) break;
    if (etat != ARCHIVE_OK) refuser();
    if (api_lecture().entry_filetype(entree) == AE_IFDIR) continue;
    // The name is judged before any data is read, and a second accepted name is refused even if it
    // equals the first.
    if (!nom_accepte(api_lecture().entry_pathname(entree)) || programme) refuser();
    programme = lire_fichier(lecteur.get(), entree, *format);
  }
  if (!programme) refuser();
  return std::move(*programme);
}
}  // namespace velquin::livraison
