#pragma once
// The release archive the release tooling makes of a built program, through libarchive.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace velquin::livraison {

// The release targets, in the order the manifests list them.
inline constexpr std::array<std::string_view, 6> CIBLES = {"darwin-arm64",  "darwin-x64", "windows-x64",
                                                           "windows-arm64", "linux-x64",  "linux-arm64"};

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
