#include "velquin/cli/saisie.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>

#include "velquin/cli/console/sortie_ecran.hpp"
#include "velquin/cli/palette/completion.hpp"
#include "velquin/cli/palette/invite.hpp"
#include "velquin/cli/palette/style.hpp"
#include "velquin/cli/terminal/boucle_ligne.hpp"
#include "velquin/cli/terminal/lecteur_touches.hpp"
#include "velquin/cli/terminal/mode_brut.hpp"
#include "velquin/cli/terminal/saisie_masquee.hpp"
#include "velquin/support/terminal.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli {

namespace {

constexpr int PERIODE_REDESSIN_MS = 80;
constexpr std::string_view EFFACER_ETOILE = "\b \b";

bool terminaux() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

Saisie saisie_plain(const std::string& invite, interruption::LecteurLignes& simple) {
  std::cout << invite << std::flush;
  const auto ligne = simple.lire();
  if (!ligne) return {Saisie::Fin::fin_entree, {}};
  return {Saisie::Fin::texte, support::rogner(support::reparer_utf8(*ligne))};
}

// One line of standard input, the echo turned off when `masque` and it is a terminal; read byte by
// byte so that nothing beyond the line is taken from the input.
Saisie lire_ligne_entree(std::string_view invite, bool masque) {
  termios sauve{};
  const bool muet = masque && ::tcgetattr(STDIN_FILENO, &sauve) == 0;
  if (muet) {
    termios sans_echo = sauve;
    sans_echo.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &sans_echo);
  }
  std::cout << invite << std::flush;
  std::string ligne;
  char octet = 0;
  ssize_t lu = 0;
  while ((lu = ::read(STDIN_FILENO, &octet, 1)) != 0 && !(lu == 1 && octet == '\n')) {
    if (lu == 1)
      ligne.push_back(octet);
    else if (errno != EINTR)
      break;
  }
  if (muet) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &sauve);
  if (masque) std::cout << "\n" << std::flush;
  if (lu <= 0 && ligne.empty()) return {Saisie::Fin::fin_entree, {}};
  if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
  return {Saisie::Fin::texte, support::reparer_utf8(ligne)};
}

Saisie saisie_de(terminal::Issue issue, std::string texte) {
  switch (issue) {
    case terminal::Issue::valider:
      return {Saisie::Fin::texte, std::move(texte)};
    case terminal::Issue::interruption:
      return {Saisie::Fin::interruption, {}};
    default:
      return {Saisie::Fin::fin_entree, {}};
  }
}

Saisie saisie_de(const terminal::LigneLue& lue) {
  switch (lue.fin) {
    case terminal::LigneLue::Fin::ligne:
      return {Saisie::Fin::texte, support::rogner(lue.ligne)};
    case terminal::LigneLue::Fin::interruption:
      return {Saisie::Fin::interruption, {}};
    default:
      return {Saisie::Fin::fin_entree, {}};
  }
}

// The stars on the terminal follow the entry: one per character, added or erased as the key changed it.
void suivre_etoiles(int sortie, std::size_t avant, std::size_t apres) {
  if (apres > avant) support::ecrire_tout(sortie, support::repeter("*", apres - avant));
  if (apres < avant) support::ecrire_tout(sortie, support::repeter(EFFACER_ETOILE, avant - apres));
}

}  // namespace

LectureMasquee lire_masque(int entree, int sortie, std::string_view invite) {
  const terminal::ModeBrut mode(entree, sortie, false);
  if (!mode.actif()) return {};
  support::ecrire_tout(sortie, invite);
  terminal::LecteurTouches lecteur(entree);
  terminal::SaisieMasquee masque;
  terminal::Issue issue = terminal::Issue::continuer;
  while (issue == terminal::Issue::continuer) {
    const terminal::Lecture lu = lecteur.lire(-1);
    if (lu.sorte == terminal::Lecture::Sorte::fin) {
      issue = terminal::Issue::fin_entree;
    } else if (lu.sorte == terminal::Lecture::Sorte::evenement) {
      const std::size_t avant = masque.taille();
      issue = masque.traiter(lu.evenement);
      suivre_etoiles(sortie, avant, masque.taille());
    }
  }
  support::ecrire_tout(sortie, "\n");
  return {true, saisie_de(issue, masque.texte())};
}

Saisie read_password(std::string_view invite) {
  if (!terminaux()) return lire_ligne_entree(invite, true);
  std::cout << std::flush;
  LectureMasquee masquee = lire_masque(STDIN_FILENO, STDOUT_FILENO, invite);
  return masquee.possible ? std::move(masquee.saisie) : lire_ligne_entree(invite, true);
}

Saisie read_text(std::string_view invite) {
  if (!terminaux()) return lire_ligne_entree(invite, false);
  terminal::EditeurLigne editeur{terminal::FeuilleStyle()};
  editeur.configurer({{{"", std::string(invite)}}, {}, {}});
  std::cout << std::flush;
  const terminal::LigneLue lue =
      terminal::lire_ligne_editee(editeur, STDIN_FILENO, STDOUT_FILENO, PERIODE_REDESSIN_MS);
  return lue.fin == terminal::LigneLue::Fin::indisponible ? lire_ligne_entree(invite, false) : saisie_de(lue);
}

Saisie demander_texte(std::string_view invite, bool masque) {
  if (const auto ecran = console::ecran_actif()) {
    auto texte = ecran->demander_texte(invite, masque);
    if (!texte) return {Saisie::Fin::interruption, {}};
    return {Saisie::Fin::texte, std::move(*texte)};
  }
  if (::isatty(STDIN_FILENO) != 1) return {Saisie::Fin::sans_terminal, {}};
  return masque ? read_password(invite) : read_text(invite);
}

Saisie read_line(const commandes::Session& session) {
  static const auto editeur = std::make_unique<terminal::EditeurLigne>(palette::feuille_palette());
  const palette::SlashCompleter completer(session);
  editeur->configurer({palette::fragments_invite(session.agent.workspace.string()),
                       palette::fragments_barre(), [completer](std::string_view avant, bool explicite) {
                         return completer.get_completions(avant, explicite);
                       }});
  std::cout << std::flush;
  return saisie_de(terminal::lire_ligne_editee(*editeur, STDIN_FILENO, STDOUT_FILENO, PERIODE_REDESSIN_MS));
}

Saisie read_input(const std::string& invite, const commandes::Session* session, bool plain,
                  interruption::LecteurLignes& simple) {
  if (plain || session == nullptr || !terminaux()) return saisie_plain(invite, simple);
  return read_line(*session);
}

}  // namespace velquin::cli
