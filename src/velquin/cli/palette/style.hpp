#pragma once
// The palette's look: its style classes, the icons of the shell verbs and subcommands, and
// the factory of one styled completion item, shared by the completion, the prompt and the screen's
// input field. Constant data and pure functions; any thread.

#include <array>
#include <string>
#include <string_view>

#include "velquin/cli/terminal/apparence.hpp"
#include "velquin/cli/terminal/menu_colonnes.hpp"

namespace velquin::cli::palette {

struct ClasseStyle {
  std::string_view nom;
  std::string_view avant;  // "#rrggbb" or empty
  std::string_view fond;
  bool gras = false;
  bool italique = false;
};

inline constexpr auto PALETTE_STYLE = std::to_array<ClasseStyle>({
    {"prompt-brand", "#ff6b1a", "", true},
    {"prompt-star", "#ff6b1a", "", true},
    {"prompt-arrow", "#ff6b1a", "", true},
    {"prompt-path", "#eceae4", ""},
    {"prompt-dollar", "#ff6b1a", "", true},
    {"prompt-mode", "#ff6b1a", "", true},
    {"completion-menu", "#eceae4", "#0a0a0a"},
    {"completion-menu.completion", "#eceae4", "#0a0a0a"},
    {"completion-menu.completion.current", "#0a0a0a", "#ff6b1a", true},
    {"completion-menu.meta.completion", "#787670", "#0a0a0a", false, true},
    {"completion-menu.meta.completion.current", "#0a0a0a", "#ff6b1a", false, true},
    {"scrollbar.background", "", "#111111"},
    {"scrollbar.button", "", "#ff6b1a"},
    {"palette-icon-help", "#ff6b1a", "", true},
    {"palette-icon-path", "#eceae4", "", true},
    {"palette-icon-fs", "#ff6b1a", "", true},
    {"palette-icon-tools", "#ff6b1a", "", true},
    {"palette-icon-ext", "#ff6b1a", "", true},
    {"palette-icon-meta", "#787670", "", true},
    {"palette-icon-model", "#ff6b1a", "", true},
    {"palette-icon-dir", "#eceae4", ""},
    {"palette-icon-file", "#eceae4", ""},
    {"palette-cmd", "#ff6b1a", "", true},
    {"palette-sub", "#eceae4", ""},
    {"palette-dim", "#787670", ""},
    {"bar-brand", "#ff6b1a", "", true},
    {"bar-key", "#ff6b1a", "", true},
    {"bar-dim", "#787670", "", false, true},
});

// The style sheet of the classes above.
terminal::FeuilleStyle feuille_palette();

struct Icone {
  std::string_view nom;
  std::string_view icone;
  std::string_view categorie;
  std::string_view classe;
};

inline constexpr auto SHELL_ICONS = std::to_array<Icone>({
    {"cd", "⌂", "nav", "palette-icon-path"},
    {"cs", "⌂", "nav", "palette-icon-path"},
    {"pwd", "⌂", "cwd", "palette-icon-path"},
    {"ls", "▸", "lister", "palette-icon-path"},
    {"ll", "▸", "lister", "palette-icon-path"},
    {"la", "▸", "lister", "palette-icon-path"},
    {"tree", "▸", "arborescence", "palette-icon-path"},
    {"cat", "▸", "lire", "palette-icon-fs"},
    {"head", "▸", "lire", "palette-icon-fs"},
    {"tail", "▸", "lire", "palette-icon-fs"},
    {"mkdir", "▸", "créer", "palette-icon-path"},
    {"rmdir", "×", "suppr", "palette-icon-meta"},
    {"rm", "×", "suppr", "palette-icon-meta"},
    {"cp", "▸", "copie", "palette-icon-fs"},
    {"mv", "▸", "dépl", "palette-icon-fs"},
    {"touch", "▸", "créer", "palette-icon-fs"},
    {"find", "▸", "recherche", "palette-icon-fs"},
    {"grep", "▸", "texte", "palette-icon-fs"},
    {"which", "▸", "cmd", "palette-icon-tools"},
    {"help", "◈", "aide", "palette-icon-help"},
    {"clear", "×", "écran", "palette-icon-meta"},
    {"cls", "×", "écran", "palette-icon-meta"},
});

// Subcommands have no icon class of their own (the completion gives them one).
inline constexpr auto SUB_ICONS = std::to_array<Icone>({
    {"summary", "▸", "résumé", ""},
    {"show", "⚙", "afficher", ""},
    {"clear", "×", "vider", ""},
    {"list", "▸", "lister", ""},
    {"status", "◉", "état", ""},
    {"add", "＋", "ajouter", ""},
    {"remove", "×", "retirer", ""},
    {"enable", "▸", "activer", ""},
    {"disable", "×", "désactiver", ""},
    {"tools", "▣", "outils", ""},
    {"reload", "↺", "recharger", ""},
});

// The icon of a verb or a subcommand: its row of SHELL_ICONS or SUB_ICONS, else "•" with the
// category "shell" and palette-icon-meta, or the subcommand itself and no class. A slash command's
// icon is in its entry of the commands' table (commandes/registre).
Icone icone_verbe(std::string_view verbe);
Icone icone_sous_commande(std::string_view sous_commande);

using Completion = terminal::Proposition;

// The toolkit's reference to a style class: for this toolkit, its name.
std::string style_class(std::string_view nom);

// One completion item: " {icon} " in `classe_icone`, then `libelle` in `classe_libelle`; the
// description in palette-dim. `debut` is 0 or minus the characters the insertion replaces.
Completion make_completion(std::string texte, int debut, std::string_view icone,
                           std::string_view classe_icone, std::string libelle, std::string meta,
                           std::string_view classe_libelle = "palette-cmd");

}  // namespace velquin::cli::palette
