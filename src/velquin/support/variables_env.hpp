#pragma once
// Environment variables read as switches: the one reading of "yes", "off", "1"... that every module
// judging a VELQUIN_* switch shares, whatever its layer.

#include <optional>

namespace velquin::support {

// The variable, trimmed and lower-cased: "1", "on", "yes" or "true" give true; "0", "no", "off" or
// "false" give false; anything else, or no variable, gives nothing.
std::optional<bool> interrupteur_env(const char* nom);

}  // namespace velquin::support
