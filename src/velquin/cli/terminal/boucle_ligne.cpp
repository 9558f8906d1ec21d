/*
 * Reads one line by alternating between drawing the editor and feeding it keys. Each turn waits
 * for input, drains what has arrived into the editor, then lets the menu catch up before the next
 * drawing. An issue other than continuer ends the loop: a last drawing without menu or toolbar is
 * made, and the issue becomes the result's Fin.
 */
#include "velquin/cli/terminal/boucle_ligne.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <utility>

#include "velquin/cli/terminal/lecteur_touches.hpp"
#include "velquin/cli/terminal/mode_brut.hpp"
#include "velquin/cli/terminal/rendu.hpp"
#include "velquin/support/descripteur.hpp"

namespace velquin::cli::terminal {

namespace {

constexpr int LARGEUR_PAR_DEFAUT = 80;

// Columns and rows of the terminal; 0 rows when it does not say.
std::pair<int, int> taille_de(int sortie) {
  winsize taille{};
  if (::ioctl(sortie, TIOCGWINSZ, &taille) != 0 || taille.ws_col == 0) return {LARGEUR_PAR_DEFAUT, 0};
  return {taille.ws_col, taille.ws_row};
}

// The line's session at the terminal: the editor, the drawing and the keys.
class SessionLigne {
 public:
  SessionLigne(EditeurLigne& editeur, int entree, int sortie)
      : editeur_(editeur),
        sortie_(sortie),
        rendu_(mode_couleur_du_terminal()),
        lecteur_(entree, ModeBrut::descripteur_redimension()) {}

  void dessiner(bool finale) {
    // The size is asked for at each drawing, so a new width takes effect without being stored.
    const auto [largeur, hauteur] = taille_de(sortie_);
    rendu_.limiter_hauteur(hauteur);
    Vue vue = editeur_.composer(largeur, finale, rendu_.hauteur_reservee());
    support::ecrire_tout(sortie_, rendu_.dessiner(vue.grille, vue.curseur));
  }

  // One wait and the keys that came with it; the issue of the line, continuer while it goes on.
  Issue tour(int periode_ms) {
    Lecture lu = lecteur_.lire(periode_ms);
    while (true) {
      switch (lu.sorte) {
        case Lecture::Sorte::fin:
          return Issue::fin_entree;
        case Lecture::Sorte::redimension:
          // A resize does not end the turn; the caller draws again once the pending keys are used
          // up.
          support::ecrire_tout(sortie_, rendu_.invalider());
          break;
        case Lecture::Sorte::evenement:
          if (const Issue issue = editeur_.traiter(lu.evenement); issue != Issue::continuer) return issue;
          break;
        case Lecture::Sorte::delai:
          return Issue::continuer;
      }
      // Only the first read waits. The following ones take what is already there, so a burst of
      // keys costs one drawing, and Sorte::delai marks its end.
      lu = lecteur_.lire(0);
    }
  }

  void terminer() {
    dessiner(true);
    support::ecrire_tout(sortie_, rendu_.quitter());
  }

 private:
  EditeurLigne& editeur_;
  int sortie_;
  Rendu rendu_;
  LecteurTouches lecteur_;
};

LigneLue::Fin fin_de(Issue issue) {
  switch (issue) {
    case Issue::interruption:
      return LigneLue::Fin::interruption;
    case Issue::fin_entree:
      return LigneLue::Fin::fin_entree;
    default:
      return LigneLue::Fin::ligne;
  }
}

}  // namespace

LigneLue lire_ligne_editee(EditeurLigne& editeur, int entree, int sortie, int periode_ms) {
  // Declared before the session, so it is destroyed after it: the final drawing and quitter are
  // still written in raw mode.
  const ModeBrut mode(entree, sortie);
  if (!mode.actif()) return {LigneLue::Fin::indisponible, {}};
  editeur.commencer();
  SessionLigne lecture(editeur, entree, sortie);
  lecture.dessiner(false);
  while (true) {
    const Issue issue = lecture.tour(periode_ms);
    if (issue != Issue::continuer) {
      lecture.terminer();
      // Only an accepted line enters the history; an interrupted one is dropped and returned
      // empty.
      if (issue == Issue::valider) editeur.historique().ajouter(editeur.texte());
      return {fin_de(issue), issue == Issue::valider ? editeur.texte() : std::string()};
    }
    // Must come before the drawing, otherwise the menu closed by the last edit would be missing
    // from this frame.
    editeur.suivre_la_saisie();
    lecture.dessiner(false);
  }
}

}  // namespace velquin::cli::terminal
