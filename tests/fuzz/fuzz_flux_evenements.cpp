// An event stream read in pieces cut anywhere gives the same events as read whole, and no event's
// data outgrows the bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "velquin/support/flux_evenements.hpp"

namespace {

using velquin::support::Evenement;
using velquin::support::LecteurEvenements;

constexpr std::size_t TAILLE_MAX = 64;

struct Lu {
  std::vector<std::string> evenements;
  std::string dernier_id;
};

// The first byte chooses the cuts; the rest is the stream.
Lu lire(std::string_view flux, unsigned graine) {
  Lu lu;
  LecteurEvenements lecteur(
      [&](Evenement&& e) {
        if (e.donnees.size() > TAILLE_MAX) std::abort();
        lu.evenements.push_back(e.nom + '\0' + e.donnees);
        return true;
      },
      TAILLE_MAX);
  for (std::size_t pos = 0; pos < flux.size();) {
    const std::size_t n = graine == 0 ? flux.size() : 1 + (pos * 7 + graine) % (graine % 13 + 1);
    lecteur.recevoir(flux.substr(pos, n));
    pos += n;
  }
  lecteur.terminer();
  lu.dernier_id = lecteur.dernier_id();
  return lu;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  if (taille == 0) return 0;
  const std::string_view flux(reinterpret_cast<const char*>(donnees) + 1, taille - 1);
  const Lu entier = lire(flux, 0);
  const Lu morceaux = lire(flux, donnees[0] | 1U);
  if (entier.evenements != morceaux.evenements || entier.dernier_id != morceaux.dernier_id) std::abort();
  return 0;
}
