/*
 * Packs a built program into a release archive, as ZIP for Windows targets and gzip-compressed tar
 * for the others, and writes its SHA-256 beside it. empaqueter checks the target and names the
 * file, ecrire_archive stores the program as the only entry, and the digest is then taken from the
 * finished file. The entry names used here are the ones the extraction side accepts, so the two
 * must change together. The libarchive handles are owned by unique_ptr and freed when an exception
 * is thrown.
 */
#include "velquin/livraison/paquet.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "velquin/livraison/archive_ecriture.hpp"
#include "velquin/livraison/erreur.hpp"
#include "velquin/support/empreinte.hpp"

namespace velquin::livraison {

namespace {

const livraison::ApiEcritureArchive& api_ecriture() { return livraison::ecriture_archive(); }

struct LibererEcrivain {
  void operator()(archive* a) const { api_ecriture().write_free(a); }
};
struct LibererEntree {
  void operator()(archive_entry* e) const { api_ecriture().entry_free(e); }
};
using Ecrivain = std::unique_ptr<archive, LibererEcrivain>;
using Entree = std::unique_ptr<archive_entry, LibererEntree>;

// Version 1.4.0 for linux-x64 gives velquin-1.4.0-linux-x64.tar.gz. The same name goes into the
// release address built by assembler_manifeste.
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
  Ecrivain ecrivain(api_ecriture().write_new());
  if (!ecrivain) throw std::bad_alloc();
  // The format is set before its option, because "zip:" addresses the ZIP writer already chosen.
  // Each && chain stops at the first call that does not return ARCHIVE_OK.
  const bool pret =
      windows ? api_ecriture().write_set_format_zip(ecrivain.get()) == ARCHIVE_OK &&
                    api_ecriture().write_set_options(ecrivain.get(), "zip:compression=deflate") == ARCHIVE_OK
              : api_ecriture().write_add_filter_gzip(ecrivain.get()) == ARCHIVE_OK &&
                    api_ecriture().write_set_format_ustar(ecrivain.get()) == ARCHIVE_OK;
  // Opening creates the file on disk, so a failure from here on can leave a partial archive, which
  // empaqueter removes.
  if (!pret || api_ecriture().write_open_filename(ecrivain.get(), chemin.c_str()) != ARCHIVE_OK) {
    throw LivraisonError(ARCHIVE_IMPOSSIBLE);
  }
  return ecrivain;
}

void ecrire_archive(const std::filesystem::path& programme, bool windows,
                    const std::filesystem::path& chemin) {
  struct stat etat {};
  // stat follows symbolic links, so a link to a regular file is accepted, while a directory or a
  // device is refused before it is opened.
  if (::stat(programme.c_str(), &etat) != 0 || !S_ISREG(etat.st_mode))
    throw LivraisonError(PROGRAMME_ILLISIBLE);
  // Read whole before the output is opened: the entry header needs the exact size ahead of the
  // data, and an unreadable program then creates no archive.
  const std::string contenu = lire_programme(programme);
  const Ecrivain sortie = ecrivain(windows, chemin);
  const Entree entree(api_ecriture().entry_new());
  if (!entree) throw std::bad_alloc();
  api_ecriture().entry_set_pathname(entree.get(), windows ? "velquin.exe" : "velquin");
  api_ecriture().entry_set_filetype(entree.get(), AE_IFREG);
  // The mask drops the file type bits and keeps the permissions: a mode of 0100755 gives 0755.
  // Windows entries get a fixed mode instead of the build machine's.
  api_ecriture().entry_set_perm(entree.get(), windows ? 0755 : etat.st_mode & 07777);
  api_ecriture().entry_set_size(entree.get(), static_cast<la_int64_t>(contenu.size()));
  // Uses the program's own modification time, not the time of packaging.
  api_ecriture().entry_set_mtime(entree.get(), etat.st_mtime, 0);
  // Closing writes the end of the archive and can fail, for instance on a full disk. It is called
  // here because the deleter ignores the result of write_free.
  const bool ecrit = api_ecriture().write_header(sortie.get(), entree.get()) == ARCHIVE_OK &&
                     api_ecriture().write_data(sortie.get(), contenu.data(), contenu.size()) ==
                         static_cast<la_ssize_t>(contenu.size()) &&
                     api_ecriture().write_close(sortie.get()) == ARCHIVE_OK;
  if (!ecrit) throw LivraisonError(ARCHIVE_IMPOSSIBLE);
}

}  // namespace

Paquet empaqueter(const std::filesystem::path& programme, std::string_view version, std::string_view cible,
                  const std::filesystem::path& dossier) {
  if (std::find(CIBLES.begin(), CIBLES.end(), cible) == CIBLES.end()) {
    throw LivraisonError(CIBLE_INCONNUE);
  }
  std::error_code erreur;
  // The error is not tested: if the folder is missing, opening the archive inside it fails and is
  // reported then.
  std::filesystem::create_directories(dossier, erreur);
  const bool windows = cible.starts_with("windows");
  Paquet paquet{.name = nom_archive(version, cible, windows), .sha256 = {}, .path = {}};
  paquet.path = dossier / paquet.name;
  try {
    ecrire_archive(programme, windows, paquet.path);
  } catch (const LivraisonError&) {
    // The overload taking an error code does not throw on a file system error, so the original
    // failure is the one that reaches the caller.
    std::filesystem::remove(paquet.path, erreur);
    throw;
  }
  std::ifstream ecrite(paquet.path, std::ios::binary);
  // The digest covers the bytes read back from disk, not those held in memory while writing.
  paquet.sha256 = support::sha256_hexa(
      std::string{std::istreambuf_iterator<char>(ecrite), std::istreambuf_iterator<char>()});
  std::ofstream fichier(dossier / (paquet.name + ".sha256"), std::ios::binary | std::ios::trunc);
  // Testing ecrite catches an archive that could not be reopened. The flush pushes the buffered
  // digest out, so that a write error shows before success is returned.
  if (!ecrite || !(fichier << paquet.sha256 << "\n") || !fichier.flush())
    throw LivraisonError(ARCHIVE_IMPOSSIBLE);
  return paquet;
}

}  // namespace velquin::livraison
