/*
 * Builds the prompt and the help bar as ordered lists of fragments, each a style class with its
 * text, where an empty class means unstyled. fragments_barre is barre_aide applied to the keys of
 * the typed line.
 */
#include "velquin/cli/palette/invite.hpp"

#include <string>

namespace velquin::cli::palette {

namespace {

// Each text carries the separator to the next key, so the last one ends without it.
constexpr ToucheAide TOUCHES_LIGNE[] = {
    {"@", " fichier  ·  "},
    {"/", " commandes  ·  "},
    {"Tab", " shell · chemins  ·  "},
    {"↑↓", " naviguer  ·  "},
    {"Entrée", " valider  ·  un texte remplace la requête"},
};

}  // namespace

terminal::Fragments fragments_invite(std::string_view workspace) {
  return {{"prompt-star", "[■]"},
          {"", " "},
          {"prompt-brand", "Velquin"},
          {"", " "},
          {"prompt-arrow", "›"},
          {"", " "},
          {"prompt-path", std::string(workspace)},
          {"", " "},
          {"prompt-dollar", "$"},
          {"", " "}};
}

terminal::Fragments barre_aide(std::span<const ToucheAide> touches, std::string_view ecart) {
  terminal::Fragments fragments = {{"", "  "}, {"bar-brand", "[■] Velquin"}};
  const auto espacer = [&] {
    // An empty gap adds no fragment at all, rather than an empty one.
    if (!ecart.empty()) fragments.push_back({"", std::string(ecart)});
  };
  espacer();
  fragments.push_back({"bar-dim", "  │  "});
  for (const auto& [touche, suite] : touches) {
    espacer();
    fragments.push_back({"bar-key", std::string(touche)});
    fragments.push_back({"bar-dim", std::string(suite)});
  }
  return fragments;
}

terminal::Fragments fragments_barre() { return barre_aide(TOUCHES_LIGNE, "  "); }

}  // namespace velquin::cli::palette
