#pragma once
// Switches: the one reading of "yes", "off", "1"... that every module judging a VELQUIN_* variable or
// a switch in a tool's arguments shares, whatever its layer.

#include <optional>
#include <string_view>

namespace velquin::support {

// The text, trimmed and lower-cased: "1", "on", "yes", "oui" or "true" give true; "0", "no", "off",
// "non" or "false" give false; anything else gives nothing.
std::optional<bool> lire_interrupteur(std::string_view texte);

// lire_interrupteur() of the variable; nothing when it is not set.
std::optional<bool> interrupteur_env(const char* nom);

}  // namespace velquin::support
