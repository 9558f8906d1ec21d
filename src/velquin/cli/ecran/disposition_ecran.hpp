#pragma once
// The full-screen application's image, top to bottom: the banner, the journal (with its scroll bar
// margin), the back-to-the-end bar while the user reads above the end, the status line when there
// is one, the rule, the input (one to six rows, the completion menu floating above it) and the help
// bar. Where each area landed is returned with the image, for the mouse.
//
// The thread that owns the journal and the editor.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velquin/cli/ecran/journal.hpp"
#include "velquin/cli/terminal/editeur_ligne.hpp"

namespace velquin::cli::ecran {

inline constexpr int HAUTEUR_SAISIE_MAX = 6;

struct ElementsEcran {
  std::vector<std::string> bandeau;  // painted lines
  std::optional<std::string> statut;
};

// Rows of the areas the mouse acts on; -1 for an area not shown.
struct Zones {
  int journal = 0;
  int hauteur_journal = 1;
  int retour = -1;
  int saisie = 0;
};

struct Image {
  terminal::Grille grille;
  terminal::Position curseur;
  Zones zones;
};

// The palette's classes and the screen's own two (rule, selection).
terminal::FeuilleStyle feuille_ecran();

// "  [■] Velquin › {workspace} $ ", the path cut to its end when longer than max(8, columns - 40).
terminal::Fragments invite_ecran(std::string_view workspace, int colonnes);

// "  ↓ 12–40 / 95   ·   PgDn ou molette pour revenir en bas".
terminal::Fragments fragments_retour(std::size_t premiere, std::size_t derniere, std::size_t total);
// The help bar: palette::barre_aide with the screen's keys, no gap.
terminal::Fragments fragments_aide();

Image composer_ecran(int colonnes, int lignes, const ElementsEcran& elements, Journal& journal,
                     terminal::EditeurLigne& editeur, const terminal::FeuilleStyle& feuille);

}  // namespace velquin::cli::ecran
