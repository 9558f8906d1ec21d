// Terminal input decoded from any bytes: fed in pieces cut anywhere, the decoder gives the same keys as
// fed whole (a run of text may come split), and every text it hands on is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "velquin/cli/terminal/touches.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace {

using velquin::cli::terminal::Decodeur;
using velquin::cli::terminal::Evenement;

using velquin::cli::terminal::Touche;

// A run of text may come as one key or as several, depending on where the input was cut.
void ajouter(std::vector<Evenement>& evenements, Evenement evenement) {
  if (!evenements.empty() && evenement.touche == Touche::texte && !evenement.alt &&
      evenements.back().touche == Touche::texte && !evenements.back().alt) {
    evenements.back().texte += evenement.texte;
    return;
  }
  evenements.push_back(std::move(evenement));
}

void vider(Decodeur& decodeur, std::vector<Evenement>& evenements) {
  while (auto evenement = decodeur.suivant()) ajouter(evenements, std::move(*evenement));
}

std::vector<Evenement> decoder(std::string_view octets, unsigned pas) {
  Decodeur decodeur;
  std::vector<Evenement> evenements;
  for (std::size_t pos = 0; pos < octets.size(); pos += pas) {
    decodeur.ajouter(octets.substr(pos, pas));
    vider(decodeur, evenements);
  }
  // What is still pending once the input pauses, as the reader takes it after its wait.
  while (decodeur.en_attente()) {
    if (auto evenement = decodeur.forcer()) ajouter(evenements, std::move(*evenement));
    vider(decodeur, evenements);
  }
  return evenements;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  if (taille == 0) return 0;
  const std::string_view octets(reinterpret_cast<const char*>(donnees) + 1, taille - 1);
  const auto entier = decoder(octets, octets.size() + 1);
  if (decoder(octets, donnees[0] % 7 + 1) != entier) std::abort();
  for (const auto& evenement : entier) {
    if (velquin::support::longueur_valide(evenement.texte) != evenement.texte.size()) std::abort();
  }
  return 0;
}
