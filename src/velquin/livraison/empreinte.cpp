#include "velquin/livraison/empreinte.hpp"

#include "velquin/support/empreinte.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::livraison {

namespace {

constexpr std::size_t LONGUEUR_EMPREINTE = 64;

// Every byte is looked at whatever the earlier ones held: the time says nothing of where a forged
// digest starts to differ. The volatile accumulator keeps the compiler from stopping early.
bool egales_en_temps_constant(std::string_view a, std::string_view b) {
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < LONGUEUR_EMPREINTE; ++i) {
    difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace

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
  return egales_en_temps_constant(support::sha256_hexa(contenu), *empreinte);
}

}  // namespace velquin::livraison
