/*
 * Routes a prompt to the full screen when one is active, else to the terminal, and gives the
 * answer from either in the same Saisie form.
 */
#include "velquin/cli/console/demande.hpp"

#include <unistd.h>

#include "velquin/cli/console/sortie_ecran.hpp"

namespace velquin::cli::console {

terminal::Saisie demander_texte(std::string_view invite, bool masque) {
  if (const auto ecran = ecran_actif()) {
    auto texte = ecran->demander_texte(invite, masque);
    if (!texte) return {terminal::Saisie::Fin::interruption, {}};
    return {terminal::Saisie::Fin::texte, std::move(*texte)};
  }
  // Anything but 1 from isatty, errors included, counts as no terminal.
  if (::isatty(STDIN_FILENO) != 1) return {terminal::Saisie::Fin::sans_terminal, {}};
  return masque ? terminal::read_password(invite) : terminal::read_text(invite);
}

}  // namespace velquin::cli::console
