#pragma once
// Writing files so that a failure half-way (full disk, killed process) never leaves a truncated or
// half-written file, and keeping the changes this process makes to one file in sequence.
//
// Sub-agents run the text operations on several threads at once, and an edit reads, changes and
// writes back a whole file: two edits of one file running side by side could each undo the other.
// Callers hold verrouiller()'s lock around the whole read-modify-write. Other processes are not
// coordinated. Every function may run on any thread.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace velquin::filesystem::operations {

class Racine;

// The file `chemin` finally designates: symbolic links in its last component followed one after
// the other, even to a target that does not exist yet. A path that is not a link comes back as it
// is. Throws std::system_error (ELOOP after 40 links, or when a link cannot be read).
std::filesystem::path cible_des_liens(const std::filesystem::path& chemin);

// Holds the lock of the file `chemin` designates until the returned object goes; paths that reach
// one file through links share its lock. Unrelated files may share a lock too (the locks are a
// fixed set), which costs some waiting and nothing else: no caller takes two locks at once.
std::unique_lock<std::mutex> verrouiller(const std::filesystem::path& chemin);

// With a `racine`, the functions below reach the file without ever leaving it (see confinement.hpp):
// one that leads outside fails with EXDEV, a link swapped in on the way with ELOOP.

// The whole file. Throws std::system_error carrying errno when it cannot be read.
std::string lire_octets(const std::filesystem::path& chemin, const Racine* racine = nullptr);

// Replaces the content of the file `chemin` designates (links followed: a link stays a link) by
// `octets`: they go to a new hidden file in the target's folder, synced, then renamed over the
// target, so that readers and a crash see the old content or the new one, never a part of it. An
// existing file keeps its permission bits, and its owner where the system lets this process give
// it; a new one gets 0666 less the umask. A hard link to the old file keeps the old content.
// Throws std::system_error on failure, leaving the target as it was and no temporary file behind.
void ecrire_atomique(const std::filesystem::path& chemin, std::string_view octets,
                     const Racine* racine = nullptr);

// Appends `octets` to the file (through links), created with 0666 less the umask when absent.
// Throws std::system_error on failure.
void ajouter_a_la_fin(const std::filesystem::path& chemin, std::string_view octets,
                      const Racine* racine = nullptr);

}  // namespace velquin::filesystem::operations
