// A downloaded release archive, any bytes: the program file comes out, within the size bound, or the
// archive is refused with its one message; nothing else escapes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "velquin/livraison/erreur.hpp"
#include "velquin/livraison/extraction.hpp"
#include "velquin/livraison/telechargement.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using namespace velquin::livraison;
  const std::string archive(reinterpret_cast<const char*>(donnees), taille);
  try {
    const std::string binaire = extraire_binaire(archive);
    if (binaire.empty() || binaire.size() > LIMITE_ARCHIVE) std::abort();
  } catch (const LivraisonError& erreur) {
    if (std::string(erreur.what()) != ARCHIVE_REFUSEE) std::abort();
  }
  return 0;
}
