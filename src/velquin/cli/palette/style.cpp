/*
 * Turns the palette's constant tables into what the terminal draws: a style sheet, an icon for
 * each verb or subcommand, and finished completion entries. An icon lookup that finds no row
 * returns a bullet, so callers need no test for a missing icon.
 */
#include "velquin/cli/palette/style.hpp"

#include <algorithm>

namespace velquin::cli::palette {

namespace {

constexpr std::string_view PUCE = "•";

// A linear search that gives the first row of that name, or null; the size is a parameter so that
// tables of different lengths share it.
template <std::size_t N>
const Icone* chercher(const std::array<Icone, N>& table, std::string_view nom) {
  const auto trouve =
      std::find_if(table.begin(), table.end(), [nom](const Icone& icone) { return icone.nom == nom; });
  return trouve == table.end() ? nullptr : &*trouve;
}

}  // namespace

terminal::FeuilleStyle feuille_palette() {
  terminal::FeuilleStyle feuille;
  for (const auto& classe : PALETTE_STYLE)
    feuille.definir(std::string(classe.nom),
                    {terminal::lire_couleur(classe.avant), terminal::lire_couleur(classe.fond), classe.gras,
                     classe.italique, false});
  return feuille;
}

Icone icone_verbe(std::string_view verbe) {
  if (const Icone* icone = chercher(SHELL_ICONS, verbe)) return *icone;
  return {verbe, PUCE, "shell", "palette-icon-meta"};
}

Icone icone_sous_commande(std::string_view sous_commande) {
  if (const Icone* icone = chercher(SUB_ICONS, sous_commande)) return *icone;
  // Unlike an unknown verb, which is labelled "shell", an unknown subcommand is labelled with its
  // own name and has no icon class.
  return {sous_commande, PUCE, sous_commande, ""};
}

std::string style_class(std::string_view nom) { return std::string(nom); }

Completion make_completion(std::string texte, int debut, std::string_view icone,
                           std::string_view classe_icone, std::string libelle, std::string meta,
                           std::string_view classe_libelle) {
  Completion completion;
  completion.texte = std::move(texte);
  // Zero or negative: how far before the cursor the replaced text begins.
  completion.debut = debut;
  completion.affichage = {{style_class(classe_icone), " " + std::string(icone) + " "},
                          {style_class(classe_libelle), std::move(libelle)}};
  completion.meta = {{style_class("palette-dim"), std::move(meta)}};
  return completion;
}

}  // namespace velquin::cli::palette
