// The model's answer rendered, any bytes at any width: no control character reaches the terminal but
// the renderer's own colour sequences, every line is valid UTF-8, and every code block points at
// lines that exist.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velquin/cli/console/couleurs.hpp"
#include "velquin/cli/console/rendu.hpp"
#include "velquin/support/texte_unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using namespace velquin;
  if (taille == 0) return 0;
  const int colonnes = 10 + donnees[0] % 200;
  const cli::console::Pinceau pinceau((donnees[0] & 1) != 0);
  const std::string_view reponse(reinterpret_cast<const char*>(donnees) + 1, taille - 1);
  const auto rendu = cli::console::rendre_reponse(reponse, colonnes, pinceau);
  for (const auto& ligne : rendu.lignes) {
    if (support::longueur_valide(ligne) != ligne.size()) std::abort();
    const std::string nue = cli::console::sans_couleurs(ligne);
    for (std::size_t pos = 0; pos < nue.size();) {
      const char32_t c = support::lire_point(nue, pos);
      if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) std::abort();
    }
  }
  for (const auto& bloc : rendu.blocs) {
    if (bloc.premiere > bloc.derniere || bloc.derniere >= rendu.lignes.size()) std::abort();
  }
  return 0;
}
