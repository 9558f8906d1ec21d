/*
 * Builds tar, gzip and ZIP data in memory as byte strings, from plain descriptions whose fields
 * may contradict each other. For tar, a 512-byte header goes out per member, followed by the
 * member's bytes and their padding. For ZIP, the local part and the central directory grow side by
 * side in one loop and are joined with the end record afterwards. Both are laid out field by field
 * so that a false size is written as given, while gzip() leaves its format to libarchive.
 */
#include "commun/archives_fabriquees.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace velquin::tests {

namespace {

constexpr std::size_t BLOC = 512;

// Fills a header field of `largeur` bytes with zero-padded octal digits, leaving the field's last
// byte as it was. Mode 0755 in 8 bytes gives 0000755, then the NUL already there.
void octal(std::string& entete, std::size_t position, std::size_t largeur, std::uint64_t valeur) {
  // An octal digit carries 3 bits, so the 11 digits of a 12-byte field stop just below 2^33 (8
  // GiB). At exactly 2^33 the loop leaves 0x02 in byte 7 of the field and zeros after it.
  if (valeur >= (1ULL << (3 * (largeur - 1)))) {
    // Too large for octal digits: the base-256 form, first byte 0x80, the value big-endian.
    entete[position] = static_cast<char>(0x80);
    for (std::size_t i = largeur - 1; i > 0; --i, valeur >>= 8)
      entete[position + i] = static_cast<char>(valeur & 0xFF);
    return;
  }
  std::array<char, 32> texte{};
  std::snprintf(texte.data(), texte.size(), "%0*llo", static_cast<int>(largeur - 1),
                static_cast<unsigned long long>(valeur));
  entete.replace(position, largeur - 1, texte.data(), largeur - 1);
}

void texte(std::string& entete, std::size_t position, const std::string& valeur) {
  // Replacing as many bytes as are written keeps the header at 512 bytes and the later offsets
  // right; the caller must cut `valeur` to its field.
  entete.replace(position, valeur.size(), valeur);
}

std::string entete_tar(const MembreTar& membre) {
  std::string entete(BLOC, '\0');
  texte(entete, 0, membre.nom.substr(0, 100));
  octal(entete, 100, 8, membre.mode);
  octal(entete, 108, 8, 0);
  octal(entete, 116, 8, 0);
  octal(entete, 124, 12, membre.taille);
  octal(entete, 136, 12, 0);
  entete[156] = membre.type;
  texte(entete, 157, membre.lien.substr(0, 100));
  // The length is explicit because the text holds a NUL, and the literal is split so that the two
  // zeros are not read as part of the octal escape.
  texte(entete, 257,
        std::string("ustar\0"
                    "00",
                    8));
  // The checksum is defined over a header whose own checksum field holds eight spaces, so this
  // comes after the other fields and before the sum.
  entete.replace(148, 8, 8, ' ');
  unsigned somme = 0;
  for (const char c : entete) somme += static_cast<unsigned char>(c);
  // A width of 7 writes six digits and leaves the last two of the eight spaces in place.
  octal(entete, 148, 7, somme);
  return entete;
}

void ajouter_u16(std::string& sortie, std::uint32_t valeur) {
  sortie += static_cast<char>(valeur & 0xFF);
  sortie += static_cast<char>((valeur >> 8) & 0xFF);
}

// Low half first gives little-endian order: 0x04034b50 comes out as the bytes 50 4b 03 04.
void ajouter_u32(std::string& sortie, std::uint32_t valeur) {
  ajouter_u16(sortie, valeur & 0xFFFF);
  ajouter_u16(sortie, valeur >> 16);
}

std::uint32_t crc32(const std::string& octets) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : octets) {
    crc ^= static_cast<unsigned char>(c);
    // The subtraction makes a mask of all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The fields shared by a local header and its central directory record, from "version needed" on.
std::string champs_communs(const EntreeZip& entree) {
  // UINT32_MAX stands for the real length, so it cannot itself be declared as a false size.
  const std::uint32_t taille = entree.taille_declaree == UINT32_MAX
                                   ? static_cast<std::uint32_t>(entree.donnees.size())
                                   : entree.taille_declaree;
  std::string champs;
  ajouter_u16(champs, 20);    // version needed
  ajouter_u16(champs, 0);     // flags
  ajouter_u16(champs, 0);     // stored
  ajouter_u16(champs, 0);     // time
  ajouter_u16(champs, 0x21);  // date: 1980-01-01
  ajouter_u32(champs, crc32(entree.donnees));
  // The compressed size stays the real one even when the declared size lies: only the uncompressed
  // size that follows changes.
  ajouter_u32(champs, static_cast<std::uint32_t>(entree.donnees.size()));
  ajouter_u32(champs, taille);
  ajouter_u16(champs, static_cast<std::uint32_t>(entree.nom.size()));
  ajouter_u16(champs, 0);  // extra field length
  return champs;
}

}  // namespace

std::string tar(const std::vector<MembreTar>& membres) {
  std::string sortie;
  for (const MembreTar& membre : membres) {
    sortie += entete_tar(membre);
    sortie += membre.donnees;
    // Pads by the real length, not the declared one. The outer modulo avoids a whole extra block:
    // 513 bytes get 511 zeros, 512 or 0 bytes get none.
    sortie.append((BLOC - membre.donnees.size() % BLOC) % BLOC, '\0');
  }
  sortie.append(2 * BLOC, '\0');
  return sortie;
}

MembreTar fichier_tar(const std::string& nom, const std::string& contenu) {
  return MembreTar{
      .nom = nom, .type = '0', .taille = contenu.size(), .donnees = contenu, .lien = {}, .mode = 0755};
}

std::string gzip(const std::string& octets) {
  const std::unique_ptr<archive, decltype(&archive_write_free)> ecrivain(archive_write_new(),
                                                                         archive_write_free);
  const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entree(archive_entry_new(),
                                                                             archive_entry_free);
  // Compression can make incompressible bytes slightly longer, hence the spare 4096 bytes.
  std::string sortie(octets.size() + 4096, '\0');
  std::size_t taille = 0;
  archive_write_add_filter_gzip(ecrivain.get());
  archive_write_set_format_raw(ecrivain.get());
  // A value of 1 leaves the last block unpadded, so no filler follows the gzip data.
  archive_write_set_bytes_in_last_block(ecrivain.get(), 1);
  if (archive_write_open_memory(ecrivain.get(), sortie.data(), sortie.size(), &taille) != ARCHIVE_OK)
    throw std::runtime_error("gzip : ouverture impossible");
  archive_entry_set_filetype(entree.get(), AE_IFREG);
  archive_write_header(ecrivain.get(), entree.get());
  archive_write_data(ecrivain.get(), octets.data(), octets.size());
  // Closing flushes what the compressor still holds, so `taille` is final only after this and the
  // resize must wait for it.
  if (archive_write_close(ecrivain.get()) != ARCHIVE_OK)
    throw std::runtime_error("gzip : écriture impossible");
  sortie.resize(taille);
  return sortie;
}

std::string zip(const std::vector<EntreeZip>& entrees) {
  std::string locaux;
  std::string central;
  for (const EntreeZip& entree : entrees) {
    // Taken before the entry is appended, this is the offset of its local header. After a first
    // entry named "a" with 3 bytes, the second starts at 30 + 1 + 3 = 34.
    const auto position = static_cast<std::uint32_t>(locaux.size());
    ajouter_u32(locaux, 0x04034b50);
    locaux += champs_communs(entree) + entree.nom + entree.donnees;
    ajouter_u32(central, 0x02014b50);
    // The host number in the high byte tells readers that the upper 16 bits of the external
    // attributes are a Unix mode.
    ajouter_u16(central, (3u << 8) | 20u);  // made on Unix
    central += champs_communs(entree);
    ajouter_u16(central, 0);  // comment length
    ajouter_u16(central, 0);  // disk
    ajouter_u16(central, 0);  // internal attributes
    ajouter_u32(central, entree.attributs_externes);
    ajouter_u32(central, position);
    central += entree.nom;
  }
  std::string fin;
  ajouter_u32(fin, 0x06054b50);
  ajouter_u16(fin, 0);
  ajouter_u16(fin, 0);
  ajouter_u16(fin, static_cast<std::uint32_t>(entrees.size()));
  ajouter_u16(fin, static_cast<std::uint32_t>(entrees.size()));
  ajouter_u32(fin, static_cast<std::uint32_t>(central.size()));
  // The central directory follows the local part directly, so the length of that part is the
  // directory's offset.
  ajouter_u32(fin, static_cast<std::uint32_t>(locaux.size()));
  ajouter_u16(fin, 0);
  return locaux + central + fin;
}

}  // namespace velquin::tests
