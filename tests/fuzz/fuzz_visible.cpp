// The visible form of random bytes: no control character but the line feed reaches the terminal,
// and reading it back gives the bytes exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velquin/cli/console/visible.hpp"
#include "velquin/support/texte_unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string_view texte(reinterpret_cast<const char*>(donnees), taille);
  const std::string visible = velquin::cli::console::rendre_visible(texte);
  if (velquin::support::longueur_valide(visible) != visible.size()) std::abort();
  for (std::size_t pos = 0; pos < visible.size();) {
    const char32_t c = velquin::support::lire_point(visible, pos);
    const bool controle = (c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F);
    if (controle || c == 0x202E || c == 0x200B || c == 0x2028 || c == 0xFEFF) std::abort();
  }
  if (velquin::cli::console::relire_visible(visible) != texte) std::abort();
  // A cut keeps a prefix of the visible text, and reads back as a prefix of the bytes.
  const std::string coupe = velquin::cli::console::couper_visible(visible, taille % 64);
  if (!visible.starts_with(coupe) || !texte.starts_with(velquin::cli::console::relire_visible(coupe)))
    std::abort();
  return 0;
}
