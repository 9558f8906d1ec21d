/*
 * Keeps one shared pointer to the running screen behind a mutex and sends each written line either
 * to that screen or to a standard stream.
 */
#include "velquin/cli/console/sortie_ecran.hpp"

#include <iostream>
#include <mutex>

namespace velquin::cli::console {

namespace {

std::mutex verrou_ecran;
std::shared_ptr<SortieEcran> ecran_courant;

}  // namespace

void brancher_ecran(std::shared_ptr<SortieEcran> ecran) {
  const std::lock_guard garde(verrou_ecran);
  ecran_courant = std::move(ecran);
}

std::shared_ptr<SortieEcran> ecran_actif() {
  const std::lock_guard garde(verrou_ecran);
  return ecran_courant;
}

void afficher(std::string_view texte, bool erreur) {
  // The lock is already released here, so a slow ecrire does not hold up brancher_ecran.
  if (const auto ecran = ecran_actif()) {
    ecran->ecrire(std::string(texte));
    return;
  }
  std::ostream& flux = erreur ? std::cerr : std::cout;
  flux << texte << '\n' << std::flush;
}

}  // namespace velquin::cli::console
