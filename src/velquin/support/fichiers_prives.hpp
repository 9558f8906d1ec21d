#pragma once
// The per-user files that may hold credentials: ~/.velquin, readable by its owner only. A file is
// written whole into a new file made with mode 0600 from the start, then renamed over the old one:
// no reader ever sees it half-written, and no version of it is ever readable by others, not even
// for an instant (a later chmod would leave that instant open).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velquin::support {

// $HOME/.velquin (the root folder when HOME is unset or empty).
std::filesystem::path dossier_utilisateur();

// Creates the folder with mode 0700 when missing, and takes group and other rights off one that
// exists (failures ignored there), then replaces the file. Throws std::system_error when the file
// cannot be written.
void ecrire_fichier_prive(const std::filesystem::path& chemin, std::string_view contenu);

// The file's bytes; none when it is missing or unreadable.
std::optional<std::string> lire_fichier_prive(const std::filesystem::path& chemin);

// Removes the file; a missing one is fine, other failures are ignored.
void supprimer_fichier_prive(const std::filesystem::path& chemin) noexcept;

}  // namespace velquin::support
