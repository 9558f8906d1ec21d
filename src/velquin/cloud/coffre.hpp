#pragma once
// Where the cloud session token lives: the system's credential store when there is one (on Linux
// the Secret Service, through `secret-tool`), else a private file. The token is never put in an
// argument list or a message: `secret-tool store` reads it on its standard input.

#include <filesystem>
#include <string>
#include <string_view>

namespace velquin::cloud::coffre {

inline constexpr std::string_view SERVICE = "velquin";
inline constexpr std::string_view COMPTE = "cloud-session";

enum class Mode { macos, windows, linux, file };

// VELQUIN_SECRET_STORE=file forces the file; otherwise the system's store when this system has
// one that can be reached (on Linux: `secret-tool` on the search path). Decided at every call.
Mode mode_coffre();

// ~/.velquin/cloud-token: the token alone, without a line break.
std::filesystem::path fichier_jeton();

// A token that may be stored and sent: visible ASCII characters only, at least one. Anything else
// would end up inside the Authorization header, where a line feed starts another header.
bool jeton_admissible(std::string_view jeton);

// Trimmed; a token jeton_admissible refuses is silently not stored. A native store that takes it
// removes any older file copy; one that fails leaves it to the file. Throws std::system_error only
// when the file itself cannot be written.
void enregistrer_jeton(std::string_view jeton);

// The native store's token, else the file's (trimmed), else the empty text. Never throws.
std::string lire_jeton();

// From the native store and from the file; never throws.
void effacer_jeton() noexcept;

}  // namespace velquin::cloud::coffre
