#pragma once
// SHA-256 digests of release archives, through OpenSSL.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velquin::livraison {

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view contenu);
// Nothing when the file cannot be read.
std::optional<std::string> sha256_fichier(const std::filesystem::path& fichier);

// Whether `attendue`, trimmed and lower-cased, is a digest (64 hexadecimal digits) equal to the
// digest of `contenu`. The comparison takes the same time wherever the first difference lies.
bool empreinte_ok(std::string_view contenu, std::string_view attendue);

// `texte` trimmed and lower-cased when that gives 64 hexadecimal digits, else nothing.
std::optional<std::string> empreinte_normalisee(std::string_view texte);

}  // namespace velquin::livraison
