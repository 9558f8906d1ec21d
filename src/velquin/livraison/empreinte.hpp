#pragma once
// Checking a release archive against the SHA-256 digest its manifest gives.

#include <optional>
#include <string>
#include <string_view>

namespace velquin::livraison {

// Whether `attendue`, trimmed and lower-cased, is a digest (64 hexadecimal digits) equal to the
// SHA-256 of `contenu`. The comparison takes the same time wherever the first difference lies.
bool empreinte_ok(std::string_view contenu, std::string_view attendue);

// `texte` trimmed and lower-cased when that gives 64 hexadecimal digits, else nothing.
std::optional<std::string> empreinte_normalisee(std::string_view texte);

}  // namespace velquin::livraison
