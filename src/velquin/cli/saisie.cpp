/*
 * Obtains one input line by one of two routes and returns either as a Saisie. The plain route
 * prints the prompt and uses the caller's reader; the other reconfigures a line editor that lives
 * as long as the process, then runs it on the terminal.
 */
#include "velquin/cli/saisie.hpp"

#include <unistd.h>

#include <iostream>
#include <memory>

#include "velquin/cli/palette/completion.hpp"
#include "velquin/cli/palette/invite.hpp"
#include "velquin/cli/palette/style.hpp"
#include "velquin/cli/terminal/boucle_ligne.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli {

namespace {

Saisie saisie_plain(const std::string& invite, interruption::LecteurLignes& simple) {
  std::cout << invite << std::flush;
  const auto ligne = simple.lire();
  if (!ligne) return {Saisie::Fin::fin_entree, {}};
  // Invalid UTF-8 is repaired first, so that trimming works on well-formed text.
  return {Saisie::Fin::texte, support::rogner(support::reparer_utf8(*ligne))};
}

}  // namespace

Saisie read_line(const commandes::Session& session) {
  static const auto editeur = std::make_unique<terminal::EditeurLigne>(palette::feuille_palette());
  const palette::SlashCompleter completer(session);
  // Set again at each call because a cd may have moved the workspace. The lambda holds its own
  // copy of the completer, since the editor outlives this call.
  editeur->configurer({palette::fragments_invite(session.agent.workspace().string()),
                       palette::fragments_barre(), [completer](std::string_view avant, bool explicite) {
                         return completer.get_completions(avant, explicite);
                       }});
  std::cout << std::flush;
  return terminal::saisie_de(
      terminal::lire_ligne_editee(*editeur, STDIN_FILENO, STDOUT_FILENO, terminal::PERIODE_REDESSIN_MS));
}

Saisie read_input(const std::string& invite, const commandes::Session* session, bool plain,
                  interruption::LecteurLignes& simple) {
  // The null test also protects the dereference below.
  if (plain || session == nullptr || !terminal::interactif()) return saisie_plain(invite, simple);
  return read_line(*session);
}

}  // namespace velquin::cli
