// The one JSON entry point with any bytes: no crash whatever the nesting, a refusal for depth only
// when the text really nests that deep, and what it accepts writes to a text that reads back to the
// same text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velquin/support/json.hpp"

namespace {

// The deepest nesting of brackets outside strings: enough to tell a depth refusal from a lie.
std::size_t profondeur_brute(std::string_view texte) {
  std::size_t niveau = 0, max = 0;
  bool chaine = false, echappe = false;
  for (const char c : texte) {
    if (chaine) {
      if (echappe)
        echappe = false;
      else if (c == '\\')
        echappe = true;
      else if (c == '"')
        chaine = false;
    } else if (c == '"') {
      chaine = true;
    } else if (c == '[' || c == '{') {
      max = std::max(max, ++niveau);
    } else if ((c == ']' || c == '}') && niveau > 0) {
      --niveau;
    }
  }
  return max;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using namespace velquin::support;
  const std::string_view texte(reinterpret_cast<const char*>(donnees), taille);
  const LectureJson lu = analyser_json(texte);
  if (lu.trop_imbrique && (lu.valeur || profondeur_brute(texte) <= PROFONDEUR_JSON_MAX)) std::abort();
  static_cast<void>(membres_simples(texte));
  if (!lu.valeur) return 0;
  const std::string ecrit = ecrire_json(*lu.valeur);
  const auto relu = lire_json(ecrit);
  if (!relu || ecrire_json(*relu) != ecrit) std::abort();
  // The sorted form is a fixed point too, and the ASCII form reads back to the same value.
  if (ecrire_json_trie(*lire_json(ecrire_json_trie(*relu))) != ecrire_json_trie(*relu)) std::abort();
  const auto ascii = lire_json(ecrire_json_ascii(*relu));
  if (!ascii || ecrire_json(*ascii) != ecrit) std::abort();
  return 0;
}
