#pragma once
// SHA-256 through libcrypto, loaded on first use (bibliotheque_dynamique.hpp says why).

#include <string>
#include <string_view>

namespace velquin::support {

// 64 lower-case hexadecimal digits. Throws std::runtime_error when libcrypto cannot be loaded.
std::string sha256_hexa(std::string_view octets);

}  // namespace velquin::support
