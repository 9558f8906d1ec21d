#pragma once
// The line editor as a widget: it takes key events and says when the line is accepted or abandoned,
// keeps the history, opens the completion menu while typing or on Tab (a chosen proposal shows in
// the line at once), and composes what the region shows: prompt and text, the menu, the toolbar.
// It does no input or output of its own, so the screen's input field can host it too.
//
// One thread at a time; the completion source is called on that thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velquin/cli/terminal/apparence.hpp"
#include "velquin/cli/terminal/grille.hpp"
#include "velquin/cli/terminal/historique.hpp"
#include "velquin/cli/terminal/menu_colonnes.hpp"
#include "velquin/cli/terminal/tampon_ligne.hpp"
#include "velquin/cli/terminal/touches.hpp"

namespace velquin::cli::terminal {

// The proposals for the text before the insertion point; `explicite` when the user pressed Tab
// rather than typed.
using SourcePropositions = std::function<std::vector<Proposition>(std::string_view avant, bool explicite)>;

struct ReglagesEditeur {
  Fragments invite;
  Fragments barre;                  // the toolbar at the bottom, under the menu; none when empty
  SourcePropositions propositions;  // none: no completion
  Fragments suite = {};             // at the start of each row of the text after the first
};

// What a key did to the line.
enum class Issue { continuer, valider, interruption, fin_entree };

// The region as it should look, and where the cursor goes in it.
struct Vue {
  Grille grille;
  Position curseur;
};

class EditeurLigne {
 public:
  explicit EditeurLigne(FeuilleStyle feuille) : feuille_(std::move(feuille)) {}

  // Settings for the lines to come (a new prompt, a completer on another workspace).
  void configurer(ReglagesEditeur reglages) { reglages_ = std::move(reglages); }
  // An empty line, the menu closed; the history stays.
  void commencer();

  Issue traiter(const Evenement& evenement);
  // The menu follows the typed text: computed here, once after a run of keys, rather than per key.
  void suivre_la_saisie();

  // The region at this width; `finale` leaves only the prompt and the text (an accepted line). The
  // toolbar goes on the last of `hauteur_min` rows when the rest leaves room, so that it stays in
  // place on a region that keeps its rows while the menu comes and goes.
  Vue composer(int largeur, bool finale, int hauteur_min = 0);

  const std::string& texte() const { return tampon_.texte(); }
  // The text replaced from outside (cleaned of what does not belong in it); the point at its end.
  void remplacer_texte(std::string texte);
  Historique& historique() { return historique_; }
  bool menu_ouvert() const { return menu_.has_value(); }

 private:
  void modifie();
  void deplace();
  void completer();
  void montrer_choix();
  bool naviguer_menu(const Evenement& evenement);
  void naviguer_historique(bool arriere);
  Issue controle(char lettre);
  // An edit of the text (the menu follows it) and a move of the insertion point (the menu closes).
  Issue editer(void (TamponLigne::*edition)());
  Issue deplacer(void (TamponLigne::*mouvement)());
  void ecrire_fragments(Grille& grille, int ligne, const Fragments& fragments) const;

  FeuilleStyle feuille_;
  ReglagesEditeur reglages_;
  TamponLigne tampon_;
  Historique historique_;
  std::optional<MenuColonnes> menu_;
  TamponLigne origine_;  // the line as typed, under the proposal shown in it
  bool a_recalculer_ = false;
};

}  // namespace velquin::cli::terminal
