// Shell words from any line: a cut line quoted back word by word cuts again into the same words, and
// the partial cut used by the completer never fails and agrees with the full cut on a complete line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velquin/support/mots_shell.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using namespace velquin::support;
  const std::string_view ligne(reinterpret_cast<const char*>(donnees), taille);
  const Decoupage decoupe = decouper_mots(ligne);
  const DecoupagePartiel partiel = decouper_mots_partiels(ligne);
  if (decoupe.erreur) {
    if (!decoupe.mots.empty()) std::abort();
    return 0;
  }
  if (partiel.mots.size() != decoupe.mots.size()) std::abort();
  std::string citee;
  for (std::size_t i = 0; i < decoupe.mots.size(); ++i) {
    if (partiel.mots[i].valeur != decoupe.mots[i]) std::abort();
    citee += (i == 0 ? "" : " ") + citer_mot(decoupe.mots[i]);
  }
  const Decoupage relue = decouper_mots(citee);
  if (relue.erreur || relue.mots != decoupe.mots) std::abort();
  return 0;
}
