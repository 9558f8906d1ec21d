#include "velquin/support/empreinte.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <stdexcept>

#include "velquin/support/bibliotheque_dynamique.hpp"

namespace velquin::support {

namespace {

struct ApiCrypto {
  decltype(&::EVP_Digest) digest;
  decltype(&::EVP_sha256) sha256;
};

const ApiCrypto& crypto() {
  static const ApiCrypto api = [] {
#ifdef VELQUIN_BIBLIOTHEQUES_LIEES
    // The self-contained executable has libcrypto linked in.
    return ApiCrypto{&::EVP_Digest, &::EVP_sha256};
#else
    const Bibliotheque bibliotheque("libcrypto.so.3", "libcrypto");
    ApiCrypto chargee{};
    bibliotheque.lier(chargee.digest, "EVP_Digest");
    bibliotheque.lier(chargee.sha256, "EVP_sha256");
    return chargee;
#endif
  }();
  return api;
}

}  // namespace

std::string sha256_hexa(std::string_view octets) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> condense{};
  unsigned int taille = 0;
  if (crypto().digest(octets.data(), octets.size(), condense.data(), &taille, crypto().sha256(), nullptr) !=
      1)
    throw std::runtime_error("calcul SHA-256 impossible");
  constexpr char CHIFFRES[] = "0123456789abcdef";
  std::string hexa;
  hexa.reserve(std::size_t{2} * taille);
  for (unsigned int i = 0; i < taille; ++i) {
    hexa += CHIFFRES[condense[i] >> 4];
    hexa += CHIFFRES[condense[i] & 0xf];
  }
  return hexa;
}

}  // namespace velquin::support
