/*
 * Takes the program out of an archive held in memory, and packs a built program into a release
 * archive with its digest file. Reading picks the format from the leading bytes, walks the members
 * to the end and accepts one program file with nothing but folders beside it. Packing writes the
 * archive to disk, reads it back to hash it, then writes the digest next to it. Both directions
 * reach libarchive through the same function table and report their refusals as LivraisonError.
 */
#include "velquin/livraison/archive.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "velquin/livraison/erreur.hpp"
#include "velquin/livraison/telechargement.hpp"
#include "velquin/support/archive_dynamique.hpp"
#include "velquin/support/empreinte.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::livraison {

namespace {

const support::ApiArchive& api() { return support::libarchive(); }

// The deleters let unique_ptr release libarchive's handles on every exit, including the throws in
// the middle of a read or a write.
struct LibererLecteur {
  void operator()(archive* a) const { api().read_free(a); }
};
struct LibererEcrivain {
  void operator()(archive* a) const { api().write_free(a); }
};
struct LibererEntree {
  void operator()(archive_entry* e) const { api().entry_free(e); }
};
using Lecteur = std::unique_ptr<archive, LibererLecteur>;
using Ecrivain = std::unique_ptr<archive, LibererEcrivain>;
using Entree = std::unique_ptr<archive_entry, LibererEntree>;

enum class Format { zip, tar_gz };

[[noreturn]] void refuser() { throw LivraisonError(ARCHIVE_REFUSEE); }

// Decides on the first two bytes alone. Content too short to hold either signature gives nothing,
// which extraire_binaire refuses.
std::optional<Format> format_de(const std::string& archive) {
  if (archive.starts_with("PK")) return Format::zip;
  if (archive.starts_with("\x1F\x8B")) return Format::tar_gz;
  return std::nullopt;
}

// Compares whole components: "a/../b" is caught at its second one, while "a..b" is a single
// component and passes. The "<=" lets an empty last component be examined, after which debut
// passes the end and the loop stops.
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
  // Building a std::string from a null pointer is undefined, so a member without a readable name
  // is refused first.
  if (brut == nullptr) return false;
  std::string nom = brut;
  // Backslashes are turned into slashes before the checks, so "..\velquin" is judged as the path
  // it spells.
  std::replace(nom.begin(), nom.end(), '\\', '/');
  nom = support::rogner(nom);
  if (nom.empty() || nom.ends_with('/') || nom.starts_with('/') || a_composant_parent(nom)) return false;
  // One prefix only: "./velquin" becomes "velquin", but "././velquin" keeps a slash and is refused
  // below.
  if (nom.starts_with("./")) nom.erase(0, 2);
  if (nom.find('/') != std::string::npos) return false;
  return std::find(NOMS_BINAIRES.begin(), NOMS_BINAIRES.end(), nom) != NOMS_BINAIRES.end();
}

Lecteur ouvrir(const std::string& archive, Format format) {
  Lecteur lecteur(api().read_new());
  if (!lecteur) throw std::bad_alloc();
  if (format == Format::zip) {
    api().read_support_format_zip(lecteur.get());
  } else {
    api().read_support_filter_gzip(lecteur.get());
    api().read_support_format_tar(lecteur.get());
  }
  // libarchive reads from the caller's buffer without copying it, so `archive` must outlive the
  // returned reader.
  if (api().read_open_memory(lecteur.get(), archive.data(), archive.size()) != ARCHIVE_OK) refuser();
  return lecteur;
}

// The member's data, never more than the limit plus the one byte that shows it was over.
std::string lire_membre(archive* lecteur) {
  std::string contenu;
  std::array<char, 1 << 16> tampon{};
  for (;;) {
    // Never zero: the loop refuses as soon as the limit is passed, so at least one byte is still
    // asked for and a read of 0 really means the end of the member.
    const std::size_t reste = LIMITE_ARCHIVE + 1 - contenu.size();
    const la_ssize_t lus = api().read_data(lecteur, tampon.data(), std::min(tampon.size(), reste));
    if (lus < 0) refuser();
    if (lus == 0) break;
    contenu.append(tampon.data(), static_cast<std::size_t>(lus));
    if (contenu.size() > LIMITE_ARCHIVE) refuser();
  }
  return contenu;
}

// The declared size must be usable before a byte is read, and the data must then be exactly that.
std::string lire_fichier(archive* lecteur, archive_entry* entree, Format format) {
  // For a ZIP only a symbolic link is refused by type; a tar member has to be a regular file.
  const bool lien = format == Format::zip ? api().entry_filetype(entree) == AE_IFLNK
                                          : api().entry_filetype(entree) != AE_IFREG;
  if (lien || api().entry_hardlink(entree) != nullptr || !api().entry_size_is_set(entree)) refuser();
  const la_int64_t declaree = api().entry_size(entree);
  // The sign is tested before the cast, since a negative size would turn into a huge unsigned one.
  // An empty program is refused too.
  if (declaree <= 0 || static_cast<std::uint64_t>(declaree) > LIMITE_ARCHIVE) refuser();
  std::string contenu = lire_membre(lecteur);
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
    const int etat = api().read_next_header(lecteur.get(), &entree);
    if (etat == ARCHIVE_EOF) break;
    if (etat != ARCHIVE_OK) refuser();
    // Folders are skipped without looking at their names; every other member must pass the name
    // check.
    if (api().entry_filetype(entree) == AE_IFDIR) continue;
    // The walk goes on after the program is found, so "velquin" followed by a second file, even
    // another "velquin", refuses the whole archive.
    if (!nom_accepte(api().entry_pathname(entree)) || programme) refuser();
    programme = lire_fichier(lecteur.get(), entree, *format);
  }
  if (!programme) refuser();
  return std::move(*programme);
}

namespace {

std::string nom_archive(std::string_view version, std::string_view cible, bool windows) {
  return "velquin-" + std::string(version) + "-" + std::string(cible) + (windows ? ".zip" : ".tar.gz");
}

std::string lire_programme(const std::filesystem::path& programme) {
  std::ifstream flux(programme, std::ios::binary);
  if (!flux) throw LivraisonError(PROGRAMME_ILLISIBLE);
  std::string contenu{std::istreambuf_iterator<char>(flux), std::istreambuf_iterator<char>()};
  if (flux.bad()) throw LivraisonError(PROGRAMME_ILLISIBLE);
  return contenu;
}

Ecrivain ecrivain(bool windows, const std::filesystem::path& chemin) {
  Ecrivain ecrivain(api().write_new());
  if (!ecrivain) throw std::bad_alloc();
  // Format, filter and options have to be set before the file is opened. The chain stops at the
  // first failure, so no output file is created with a half-configured writer.
  const bool pret = windows
                        ? api().write_set_format_zip(ecrivain.get()) == ARCHIVE_OK &&
                              api().write_set_options(ecrivain.get(), "zip:compression=deflate") == ARCHIVE_OK
                        : api().write_add_filter_gzip(ecrivain.get()) == ARCHIVE_OK &&
                              api().write_set_format_ustar(ecrivain.get()) == ARCHIVE_OK;
  if (!pret || api().write_open_filename(ecrivain.get(), chemin.c_str()) != ARCHIVE_OK) {
    throw LivraisonError(ARCHIVE_IMPOSSIBLE);
  }
  return ecrivain;
}

void ecrire_archive(const std::filesystem::path& programme, bool windows,
                    const std::filesystem::path& chemin) {
  // stat follows a link, so the mode and date stored below are those of the real program file.
  struct stat etat {};
  if (::stat(programme.c_str(), &etat) != 0 || !S_ISREG(etat.st_mode))
    throw LivraisonError(PROGRAMME_ILLISIBLE);
  const std::string contenu = lire_programme(programme);
  const Ecrivain sortie = ecrivain(windows, chemin);
  const Entree entree(api().entry_new());
  if (!entree) throw std::bad_alloc();
  api().entry_set_pathname(entree.get(), windows ? "velquin.exe" : "velquin");
  api().entry_set_filetype(entree.get(), AE_IFREG);
  // The mask drops the file type bits and keeps the permissions: 0100755 becomes 0755. Windows
  // archives get a fixed mode.
  api().entry_set_perm(entree.get(), windows ? 0755 : etat.st_mode & 07777);
  // The size goes into the header, which is written ahead of the data, so the whole program is
  // read into memory first.
  api().entry_set_size(entree.get(), static_cast<la_int64_t>(contenu.size()));
  api().entry_set_mtime(entree.get(), etat.st_mtime, 0);
  // Closing is part of the check because it writes out what is still buffered; the deleter would
  // discard a failure there.
  const bool ecrit = api().write_header(sortie.get(), entree.get()) == ARCHIVE_OK &&
                     api().write_data(sortie.get(), contenu.data(), contenu.size()) ==
                         static_cast<la_ssize_t>(contenu.size()) &&
                     api().write_close(sortie.get()) == ARCHIVE_OK;
  if (!ecrit) throw LivraisonError(ARCHIVE_IMPOSSIBLE);
}

}  // namespace

Paquet empaqueter(const std::filesystem::path& programme, std::string_view version, std::string_view cible,
                  const std::filesystem::path& dossier) {
  if (std::find(CIBLES.begin(), CIBLES.end(), cible) == CIBLES.end()) {
    throw LivraisonError(CIBLE_INCONNUE);
  }
  std::error_code erreur;
  // A failure is not tested here: it surfaces when the archive cannot be opened in the folder.
  std::filesystem::create_directories(dossier, erreur);
  const bool windows = cible.starts_with("windows");
  Paquet paquet{.name = nom_archive(version, cible, windows), .sha256 = {}, .path = {}};
  paquet.path = dossier / paquet.name;
  try {
    ecrire_archive(programme, windows, paquet.path);
  } catch (const LivraisonError&) {
    // Keeps a partly written archive from staying under a release name; `erreur` absorbs a failed
    // removal so that the first error is the one rethrown.
    std::filesystem::remove(paquet.path, erreur);
    throw;
  }
  std::ifstream ecrite(paquet.path, std::ios::binary);
  // Hashing what was read back from disk makes the digest cover the file as stored.
  paquet.sha256 = support::sha256_hexa(
      std::string{std::istreambuf_iterator<char>(ecrite), std::istreambuf_iterator<char>()});
  std::ofstream fichier(dossier / (paquet.name + ".sha256"), std::ios::binary | std::ios::trunc);
  // `ecrite` is tested first, so an archive that could not be reopened gets no digest written. The
  // flush brings a write error out here instead of in the destructor, where it would be lost.
  if (!ecrite || !(fichier << paquet.sha256 << "\n") || !fichier.flush())
    throw LivraisonError(ARCHIVE_IMPOSSIBLE);
  return paquet;
}

}  // namespace velquin::livraison
