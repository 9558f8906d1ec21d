/*
 * Asks for one line or one password and turns the outcome into a Saisie. When standard input and
 * output are both terminals, a password goes through the key loop of lire_masque and a text
 * through the line editor. Otherwise, or when that route reports that it cannot run,
 * lire_ligne_entree reads a plain line instead. Both interactive routes work on the descriptors
 * themselves, so std::cout is flushed first to keep earlier output ahead of the prompt.
 */
#include "velquin/cli/terminal/reponse.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "velquin/cli/terminal/boucle_ligne.hpp"
#include "velquin/cli/terminal/lecteur_touches.hpp"
#include "velquin/cli/terminal/mode_brut.hpp"
#include "velquin/cli/terminal/saisie_masquee.hpp"
#include "velquin/support/descripteur.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::terminal {

namespace {

// A backspace only moves the cursor, so a space has to cover the star before the cursor steps back
// again.
constexpr std::string_view EFFACER_ETOILE = "\b \b";

// One line of standard input, the echo turned off when `masque` and it is a terminal; read byte by
// byte so that nothing beyond the line is taken from the input.
Saisie lire_ligne_entree(std::string_view invite, bool masque) {
  termios sauve{};
  // True only when the settings were really saved, so the restore below cannot apply a blank
  // termios. On a pipe tcgetattr fails and the echo is left alone.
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
  // The newline ends the loop without being stored. A read cut short by a signal (EINTR) is tried
  // again; another error stops the loop and keeps the bytes already read.
  while ((lu = ::read(STDIN_FILENO, &octet, 1)) != 0 && !(lu == 1 && octet == '\n')) {
    if (lu == 1)
      ligne.push_back(octet);
    else if (errno != EINTR)
      break;
  }
  if (muet) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &sauve);
  if (masque) std::cout << "\n" << std::flush;
  // A bare newline leaves `lu` at 1 and gives an empty text; the end of the input before the first
  // byte gives fin_entree. "abc" without a newline is still a text.
  if (lu <= 0 && ligne.empty()) return {Saisie::Fin::fin_entree, {}};
  if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
  return {Saisie::Fin::texte, support::reparer_utf8(ligne)};
}

Saisie saisie_de(Issue issue, std::string texte) {
  switch (issue) {
    case Issue::valider:
      return {Saisie::Fin::texte, std::move(texte)};
    case Issue::interruption:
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

bool interactif() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

Saisie saisie_de(const LigneLue& lue) {
  switch (lue.fin) {
    case LigneLue::Fin::ligne:
      // Only the edited line is trimmed here; a password keeps its spaces.
      return {Saisie::Fin::texte, support::rogner(lue.ligne)};
    case LigneLue::Fin::interruption:
      return {Saisie::Fin::interruption, {}};
    default:
      return {Saisie::Fin::fin_entree, {}};
  }
}

LectureMasquee lire_masque(int entree, int sortie, std::string_view invite) {
  const ModeBrut mode(entree, sortie, false);
  // Leaving before the prompt is written lets read_password fall back to the plain read without
  // showing it twice.
  if (!mode.actif()) return {};
  support::ecrire_tout(sortie, invite);
  LecteurTouches lecteur(entree);
  SaisieMasquee masque;
  Issue issue = Issue::continuer;
  while (issue == Issue::continuer) {
    const Lecture lu = lecteur.lire(-1);
    if (lu.sorte == Lecture::Sorte::fin) {
      issue = Issue::fin_entree;
    } else if (lu.sorte == Lecture::Sorte::evenement) {
      // The change in size tells what the key did: a paste of five characters adds five stars, and
      // a key without effect writes nothing.
      const std::size_t avant = masque.taille();
      issue = masque.traiter(lu.evenement);
      suivre_etoiles(sortie, avant, masque.taille());
    }
  }
  support::ecrire_tout(sortie, "\n");
  return {true, saisie_de(issue, masque.texte())};
}

Saisie read_password(std::string_view invite) {
  if (!interactif()) return lire_ligne_entree(invite, true);
  std::cout << std::flush;
  LectureMasquee masquee = lire_masque(STDIN_FILENO, STDOUT_FILENO, invite);
  return masquee.possible ? std::move(masquee.saisie) : lire_ligne_entree(invite, true);
}

Saisie read_text(std::string_view invite) {
  if (!interactif()) return lire_ligne_entree(invite, false);
  EditeurLigne editeur{FeuilleStyle()};
  editeur.configurer({{{"", std::string(invite)}}, {}, {}});
  std::cout << std::flush;
  const LigneLue lue = lire_ligne_editee(editeur, STDIN_FILENO, STDOUT_FILENO, PERIODE_REDESSIN_MS);
  return lue.fin == LigneLue::Fin::indisponible ? lire_ligne_entree(invite, false) : saisie_de(lue);
}

}  // namespace velquin::cli::terminal
