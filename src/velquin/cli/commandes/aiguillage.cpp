/*
 * Recognises slash commands and runs them: the line is trimmed, cut into words and looked up in
 * the command registry, and any failure before the handler is printed as an error.
 */
#include "velquin/cli/commandes/aiguillage.hpp"

#include <string>
#include <utility>

#include "velquin/cli/commandes/affichage.hpp"
#include "velquin/support/mots_shell.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::commandes {

bool is_command(std::string_view ligne) {
  const std::string propre = support::rogner(ligne);
  return !propre.empty() && propre.front() == '/';
}

void run(std::string_view ligne, Session& session) {
  auto decoupage = support::decouper_mots(support::rogner(ligne));
  if (decoupage.erreur) {
    out("Syntaxe invalide: " + *decoupage.erreur, true);
    return;
  }
  auto& mots = decoupage.mots;
  // Guards the front() and begin() + 1 below, which need at least one word.
  if (mots.empty()) return;
  const std::string commande = support::minuscules(mots.front());
  const Commande* entree = commande_nommee(commande);
  if (entree == nullptr) {
    out("Commande inconnue: " + commande + " — /help", true);
    return;
  }
  // The words are moved out, so `mots` must not be read afterwards.
  entree->handler(session,
                  Args(std::make_move_iterator(mots.begin() + 1), std::make_move_iterator(mots.end())));
}

}  // namespace velquin::cli::commandes
