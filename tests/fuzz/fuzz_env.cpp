// A `.env` of a cloned repository, any bytes: every assignment read has a name made of letters, digits
// and "_", and a value the environment can hold whole (no NUL, no line break).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velquin/reglages/environnement.hpp"
#include "velquin/support/texte_unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using namespace velquin;
  const std::string_view contenu(reinterpret_cast<const char*>(donnees), taille);
  for (const auto& [cle, valeur] : reglages::analyser_env(contenu)) {
    if (cle.empty() || support::longueur_valide(cle) != cle.size()) std::abort();
    for (const unsigned char c : cle)
      if (c < 0x80 && c != '_' && !(c >= '0' && c <= '9') && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))
        std::abort();
    if (valeur.find('\0') != std::string::npos || valeur.find('\n') != std::string::npos) std::abort();
  }
  return 0;
}
