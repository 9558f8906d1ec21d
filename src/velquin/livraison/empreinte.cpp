#include "velquin/livraison/empreinte.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "velquin/support/texte_unicode.hpp"

namespace velquin::livraison {

namespace {

constexpr std::size_t LONGUEUR_EMPREINTE = 64;

struct LibererContexte {
  void operator()(EVP_MD_CTX* contexte) const { EVP_MD_CTX_free(contexte); }
};
using Contexte = std::unique_ptr<EVP_MD_CTX, LibererContexte>;

Contexte nouveau_contexte() {
  Contexte contexte(EVP_MD_CTX_new());
  if (!contexte || EVP_DigestInit_ex(contexte.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 indisponible");
  }
  return contexte;
}

void ajouter(EVP_MD_CTX* contexte, std::string_view morceau) {
  if (EVP_DigestUpdate(contexte, morceau.data(), morceau.size()) != 1)
    throw std::runtime_error("SHA-256 en échec");
}

std::string terminer(EVP_MD_CTX* contexte) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> octets{};
  unsigned int taille = 0;
  if (EVP_DigestFinal_ex(contexte, octets.data(), &taille) != 1) throw std::runtime_error("SHA-256 en échec");
  constexpr char CHIFFRES[] = "0123456789abcdef";
  std::string texte;
  for (unsigned int i = 0; i < taille; ++i) {
    texte += CHIFFRES[octets[i] >> 4];
    texte += CHIFFRES[octets[i] & 0xF];
  }
  return texte;
}

}  // namespace

std::string sha256_hex(std::string_view contenu) {
  const Contexte contexte = nouveau_contexte();
  ajouter(contexte.get(), contenu);
  return terminer(contexte.get());
}

std::optional<std::string> sha256_fichier(const std::filesystem::path& fichier) {
  std::ifstream flux(fichier, std::ios::binary);
  if (!flux) return std::nullopt;
  const Contexte contexte = nouveau_contexte();
  std::array<char, 1 << 16> tampon{};
  while (flux.read(tampon.data(), tampon.size()) || flux.gcount() > 0) {
    ajouter(contexte.get(), std::string_view(tampon.data(), static_cast<std::size_t>(flux.gcount())));
  }
  if (flux.bad()) return std::nullopt;
  return terminer(contexte.get());
}

std::optional<std::string> empreinte_normalisee(std::string_view texte) {
  std::string empreinte = support::minuscules(support::rogner(texte));
  if (empreinte.size() != LONGUEUR_EMPREINTE) return std::nullopt;
  for (const char c : empreinte) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return empreinte;
}

bool empreinte_ok(std::string_view contenu, std::string_view attendue) {
  const auto empreinte = empreinte_normalisee(attendue);
  if (!empreinte) return false;
  const std::string calculee = sha256_hex(contenu);
  // Both are 64 characters here; CRYPTO_memcmp reads them all whatever differs.
  return CRYPTO_memcmp(calculee.data(), empreinte->data(), LONGUEUR_EMPREINTE) == 0;
}

}  // namespace velquin::livraison
