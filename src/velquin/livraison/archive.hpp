#pragma once
// Release archives, through libarchive: the one program file taken out of a downloaded archive, and
// the archive the release tooling makes of a built program.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace velquin::livraison {

// The release targets, in the order the manifests list them.
inline constexpr std::array<std::string_view, 6> CIBLES = {"darwin-arm64",  "darwin-x64", "windows-x64",
                                                           "windows-arm64", "linux-x64",  "linux-arm64"};

// The only names the program file may have inside an archive.
inline constexpr std::array<std::string_view, 2> NOMS_BINAIRES = {"velquin", "velquin.exe"};

// The content of the single program file of a ZIP ("PK...") or gzip-compressed tar archive. Anything
// else (another file beside it, a link, a device, a path, an empty or oversized member, a damaged
// archive) fails with "Archive refusée.". Reads at most LIMITE_ARCHIVE + 1 bytes of any member.
std::string extraire_binaire(const std::string& archive);

struct Paquet {
  std::string name;    // archive file name
  std::string sha256;  // its digest
  std::filesystem::path path;
};

// Writes velquin-{version}-{cible}.tar.gz (velquin, with its permissions) or, for Windows targets,
// .zip (velquin.exe, deflated) in `dossier`, and the .sha256 file beside it.
Paquet empaqueter(const std::filesystem::path& programme, std::string_view version, std::string_view cible,
                  const std::filesystem::path& dossier);

}  // namespace velquin::livraison
