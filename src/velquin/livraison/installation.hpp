#pragma once
// Putting a checked program file in place of the installed one.

#include <filesystem>
#include <string>

namespace velquin::livraison {

// Writes `contenu` to `destination`.nouveau in the destination's folder (created when missing),
// makes it 0755 and renames it over `destination` in one step: whoever starts the program meanwhile
// gets the old file or the new one, never a part. On failure the destination is untouched and the
// temporary file is gone: "Impossible de remplacer le programme.".
void installer_binaire(const std::string& contenu, const std::filesystem::path& destination);

}  // namespace velquin::livraison
