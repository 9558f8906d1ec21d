#pragma once
// SHA-256 through libcrypto, loaded on first use (bibliotheque_dynamique.hpp says why).

#include <string>
#include <string_view>

// The libcrypto functions it uses: a name for each, and the function.
#define VELQUIN_FONCTIONS_CRYPTO(X) \
  X(digest, EVP_Digest)             \
  X(sha256, EVP_sha256)

namespace velquin::support {

// 64 lower-case hexadecimal digits. Throws std::runtime_error when libcrypto cannot be loaded.
std::string sha256_hexa(std::string_view octets);

}  // namespace velquin::support
