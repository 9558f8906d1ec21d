#pragma once
// The two line-level tools of reply rendering: the greedy wrap and the inline Markdown styling
// (bold, italic, inline code, links).

#include <string>
#include <string_view>
#include <vector>

#include "velquin/cli/console/couleurs.hpp"

namespace velquin::cli::console {

// Cuts the text into pieces of at most `largeur` characters (code points), laying its runs of spaces
// and of other characters greedily: runs are never broken nor dropped, so a word longer than the
// width stands alone and overflows, and spaces stay where they fall. An empty text gives one empty
// piece.
std::vector<std::string> couper_lignes(std::string_view texte, std::size_t largeur);

// The line with "**bold**", "*italic*", "`code`" and "[label](target)" (target not shown) painted;
// plain runs get `base` and `extra` (when not empty), the marked runs `base` plus their own style
// (code and links their own colour only). An unmatched mark is shown as it is.
std::string styler_ligne(std::string_view ligne, const Pinceau& peindre, std::string_view base = Colors::INK,
                         std::string_view extra = {});

}  // namespace velquin::cli::console
