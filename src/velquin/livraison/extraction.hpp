#pragma once
// The one program file taken out of a downloaded release archive, through libarchive.

#include <array>
#include <string>
#include <string_view>

namespace velquin::livraison {

// The only names the program file may have inside an archive.
inline constexpr std::array<std::string_view, 2> NOMS_BINAIRES = {"velquin", "velquin.exe"};

// The content of the single program file of a ZIP ("PK...") or gzip-compressed tar archive. Anything
// else (another file beside it, a link, a device, a path, an empty or oversized member, a damaged
// archive) fails with "Archive refusée.". Reads at most LIMITE_ARCHIVE + 1 bytes of any member.
std::string extraire_binaire(const std::string& archive);

}  // namespace velquin::livraison
