/*
 * Builds completion items from command tables, model names, environment entries and workspace
 * paths. The generators over tables, names and variables filter by prefix themselves; the two path
 * generators take what complete_paths returns. Each item goes through make_completion, which keeps
 * the inserted text apart from the label shown, so that a trailing space or quotes can be inserted
 * without appearing in the menu. No state is kept between calls.
 */
#include "velquin/cli/palette/suggestions.hpp"

#include <algorithm>
#include <set>

#include "velquin/cli/palette/chemins.hpp"
#include "velquin/cli/shell/verbes.hpp"
#include "velquin/support/mots_shell.hpp"
#include "velquin/support/texte_unicode.hpp"

extern char** environ;

namespace velquin::cli::palette {

namespace {

constexpr std::size_t MAX_VARIABLES = 40;

// Counted in characters, not bytes, as make_completion expects: a typed "é" is two bytes in UTF-8
// but gives -1. An empty fragment gives 0, a pure insertion. The cast comes before the minus
// because negating the unsigned count would wrap.
int debut_pour(std::string_view fragment) { return -static_cast<int>(support::nb_caracteres(fragment)); }

std::string decrite(std::string_view categorie, std::string_view description) {
  return std::string(categorie) + " — " + std::string(description);
}

std::string sans_blancs_finaux(std::string_view valeur) {
  while (!valeur.empty() && valeur.back() == ' ') valeur.remove_suffix(1);
  return std::string(valeur);
}

}  // namespace

Completions suggestions_sous_commandes(const Paires& sous_commandes, std::string_view fragment) {
  Completions items;
  for (const auto& [nom, description] : sous_commandes) {
    if (!nom.starts_with(fragment)) continue;
    const Icone icone = icone_sous_commande(nom);
    items.push_back(make_completion(std::string(nom) + " ", debut_pour(fragment), icone.icone,
                                    "palette-icon-ext", std::string(nom),
                                    decrite(icone.categorie, description), "palette-sub"));
  }
  return items;
}

Completions suggestions_valeurs(const Paires& paires, std::string_view fragment, std::string_view icone,
                                std::string_view classe_icone) {
  Completions items;
  for (const auto& [valeur, description] : paires) {
    if (!valeur.starts_with(fragment)) continue;
    // The filter above uses the stored value, so a typed "def " still matches a stored "def ".
    // Trimming then gives the label "def" and inserts it with one space instead of two.
    std::string nette = sans_blancs_finaux(valeur);
    items.push_back(make_completion(nette + " ", debut_pour(fragment), icone, classe_icone, nette,
                                    std::string(description), "palette-sub"));
  }
  return items;
}

Completions suggestions_modeles(const std::vector<std::string>& noms, std::string_view actif,
                                std::string_view fragment) {
  Completions items;
  for (const auto& nom : noms) {
    if (!nom.starts_with(fragment)) continue;
    std::string meta = nom == actif ? "modèle Ollama ◀ actif" : "modèle Ollama";
    items.push_back(make_completion(nom + " ", debut_pour(fragment), "◇", "palette-icon-model", nom,
                                    std::move(meta), "palette-sub"));
  }
  return items;
}

// `remplace` is separate from `prefixe`, so the caller decides how much of the line is
// overwritten, whatever the length of the text used for matching.
Completions suggestions_verbes(std::string_view prefixe, std::size_t remplace) {
  Completions items;
  for (const auto& commande : shell::SHELL_COMMANDS) {
    if (!commande.verbe.starts_with(prefixe)) continue;
    const Icone icone = icone_verbe(commande.verbe);
    const auto expansion = shell::expansion_alias(commande.verbe);
    // An alias shows what it stands for in place of its table description: "ll" gives "alias → ls
    // -la", while "ls" gives "lister — Lister un répertoire".
    std::string meta =
        expansion ? "alias → " + std::string(*expansion) : decrite(icone.categorie, commande.description);
    items.push_back(make_completion(std::string(commande.verbe) + " ", -static_cast<int>(remplace),
                                    icone.icone, icone.classe, std::string(commande.verbe), std::move(meta)));
  }
  return items;
}

Completions suggestions_environnement(std::string_view fragment) {
  // The set sorts the names and drops duplicates. The limit is applied only afterwards, so the
  // names kept are the first in sorted order, not the first met in the environment.
  std::set<std::string> noms;
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    const std::string_view entree(*variable);
    // An entry without "=" makes find return npos, and substr then takes the whole entry as the
    // name.
    const std::string_view nom = entree.substr(0, entree.find('='));
    if (!nom.empty() && nom.starts_with(fragment)) noms.emplace(nom);
  }
  Completions items;
  for (const auto& nom : noms) {
    if (items.size() == MAX_VARIABLES) break;
    items.push_back(make_completion(nom + " ", debut_pour(fragment), "⚙", "palette-icon-meta", nom,
                                    "variable d'environnement", "palette-sub"));
  }
  return items;
}

Completions suggestions_chemins(const FragmentChemin& fragment, const std::filesystem::path& workspace,
                                bool dirs_only) {
  Completions items;
  for (const auto& chemin : complete_paths(fragment.valeur, workspace, dirs_only)) {
    const bool dossier = chemin.ends_with('/');
    const std::string cite = support::citer_mot(chemin);
    // The quoted form is inserted but the bare path is the label. The start is measured on `brut`,
    // not `valeur`, because an opening quote already typed must be replaced as well.
    items.push_back(make_completion(dossier ? cite : cite + " ", debut_pour(fragment.brut),
                                    dossier ? "📂" : "·", dossier ? "palette-icon-dir" : "palette-icon-file",
                                    chemin, dossier ? "répertoire" : "fichier", "palette-sub"));
  }
  return items;
}

Completions suggestions_mentions(std::string_view fragment, const std::filesystem::path& workspace) {
  Completions items;
  // One more than the fragment, for the "@" that precedes it: with "@src" typed, the fragment
  // "src" gives -4.
  const int debut = debut_pour(fragment) - 1;
  for (const auto& chemin : complete_paths(fragment, workspace)) {
    const bool dossier = chemin.ends_with('/');
    items.push_back(make_completion("@" + chemin + (dossier ? "" : " "), debut, "▸",
                                    dossier ? "palette-icon-dir" : "palette-icon-file", "@" + chemin,
                                    dossier ? "dossier" : "fichier", "palette-sub"));
  }
  return items;
}

}  // namespace velquin::cli::palette
