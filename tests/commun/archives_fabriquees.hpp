#pragma once
// Archives written byte by byte, so that the tests can hold exactly the hostile forms a release
// archive must never be taken in: names with paths, links, devices, lying sizes...

#include <cstdint>
#include <string>
#include <vector>

namespace velquin::tests {

// One tar member: its header fields as written, and the bytes that follow the header (padded to
// whole 512-byte blocks). `taille` is the size declared in the header; `donnees` need not match it.
struct MembreTar {
  std::string nom;
  char type = '0';  // '0' file, '1' hard link, '2' symbolic link, '3' character device, '5' folder
  std::uint64_t taille = 0;
  std::string donnees;
  std::string lien;
  unsigned mode = 0755;
};

// A tar stream: the members, then two empty blocks.
std::string tar(const std::vector<MembreTar>& membres);
// A file member whose declared size is the length of `contenu`.
MembreTar fichier_tar(const std::string& nom, const std::string& contenu);

// `octets` in gzip format (through libarchive's raw writer).
std::string gzip(const std::string& octets);

struct EntreeZip {
  std::string nom;
  std::string donnees;  // stored as they are (no compression)
  std::uint32_t attributs_externes = 0100755u << 16;
  std::uint32_t taille_declaree = UINT32_MAX;  // UINT32_MAX: the length of `donnees`
};

// A ZIP file made on Unix, with local headers, the central directory and its end record.
std::string zip(const std::vector<EntreeZip>& entrees);

}  // namespace velquin::tests
