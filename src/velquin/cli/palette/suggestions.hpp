#pragma once
// The generators of completion items, one per kind of value. Each keeps, in its table's order, the
// values that begin with the fragment (case-sensitive; an empty fragment keeps all) and makes the
// items replace the fragment.
//
// Threads: the thread that reads input.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velquin/cli/palette/style.hpp"

namespace velquin::cli::palette {

using Completions = std::vector<Completion>;
// (value, description) pairs.
using Paires = std::vector<std::pair<std::string_view, std::string_view>>;

// "{subcommand} " with its SUB_ICONS icon in palette-icon-ext, "{category} — {description}".
Completions suggestions_sous_commandes(const Paires& sous_commandes, std::string_view fragment);

// The value without its trailing blanks and one space; filtered against the value as stored.
Completions suggestions_valeurs(const Paires& paires, std::string_view fragment, std::string_view icone = "▸",
                                std::string_view classe_icone = "palette-icon-fs");

// "{name} " described "modèle Ollama", with " ◀ actif" for `actif`.
Completions suggestions_modeles(const std::vector<std::string>& noms, std::string_view actif,
                                std::string_view fragment);

// The shell verbs of the menu's table that begin with `prefixe`, replacing `remplace` characters.
Completions suggestions_verbes(std::string_view prefixe, std::size_t remplace);

// Environment variable names, sorted by character code, at most 40.
Completions suggestions_environnement(std::string_view fragment);

// The path being typed: as the shell will read it, and as typed (quotes included), which the items
// replace.
struct FragmentChemin {
  std::string valeur;
  std::string_view brut;
};

// Paths of complete_paths, quoted wherever the shell would read them otherwise (a name holding "$(",
// a blank or a quote runs nothing and stays one word): a folder inserted with its "/" and no space,
// so that one can go on into it.
Completions suggestions_chemins(const FragmentChemin& fragment, const std::filesystem::path& workspace,
                                bool dirs_only = false);

// Paths as "@" mentions; the items replace the "@" and the fragment.
Completions suggestions_mentions(std::string_view fragment, const std::filesystem::path& workspace);

}  // namespace velquin::cli::palette
