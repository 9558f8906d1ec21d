/*
 * Computes a SHA-256 digest through libcrypto and spells it in hexadecimal. The library is opened
 * and its functions bound on the first digest, then the same table serves later ones.
 */
#include "velquin/support/empreinte.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <stdexcept>

#include "velquin/support/bibliotheque_dynamique.hpp"

namespace velquin::support {

namespace {

#define VELQUIN_CHAMP_CRYPTO(nom, fonction) decltype(&::fonction) nom;  // NOLINT(bugprone-macro-parentheses)

struct ApiCrypto {
  VELQUIN_FONCTIONS_CRYPTO(VELQUIN_CHAMP_CRYPTO)
};

const ApiCrypto& crypto() {
  static const ApiCrypto api = [] {
    const Bibliotheque bibliotheque("libcrypto.so.3", "libcrypto");
    ApiCrypto chargee{};
// The table's field and the exported symbol have different names: the field digest is bound to
// "EVP_Digest".
#define VELQUIN_LIER_CRYPTO(nom, fonction) bibliotheque.lier(chargee.nom, #fonction);
    VELQUIN_FONCTIONS_CRYPTO(VELQUIN_LIER_CRYPTO)
#undef VELQUIN_LIER_CRYPTO
    return chargee;
  }();
  return api;
}

}  // namespace

std::string sha256_hexa(std::string_view octets) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> condense{};
  unsigned int taille = 0;
  // EVP_Digest returns 1 on success and sets taille to the digest's length, 32 bytes here, within
  // the larger buffer.
  if (crypto().digest(octets.data(), octets.size(), condense.data(), &taille, crypto().sha256(), nullptr) !=
      1)
    throw std::runtime_error("calcul SHA-256 impossible");
  constexpr char CHIFFRES[] = "0123456789abcdef";
  std::string hexa;
  hexa.reserve(std::size_t{2} * taille);
  for (unsigned int i = 0; i < taille; ++i) {
    // High half first: the byte 0xa7 gives 'a', then '7'.
    hexa += CHIFFRES[condense[i] >> 4];
    hexa += CHIFFRES[condense[i] & 0xf];
  }
  return hexa;
}

}  // namespace velquin::support
