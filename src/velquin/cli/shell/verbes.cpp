/*
 * Resolves aliases by scanning ALIASES for an exact match, and derives from that the verb a typed
 * word stands for.
 */
#include "velquin/cli/shell/verbes.hpp"

#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::shell {

std::optional<std::string_view> expansion_alias(std::string_view mot) {
  for (const auto& [alias, expansion] : ALIASES) {
    if (alias == mot) return expansion;
  }
  return std::nullopt;
}

std::string canonical_verb(std::string_view verbe) {
  std::string canonique = support::minuscules(verbe);
  // "clear" holds no space, so find returns npos and substr keeps the whole expansion.
  if (const auto expansion = expansion_alias(canonique))
    canonique = expansion->substr(0, expansion->find(' '));
  return canonique;
}

}  // namespace velquin::cli::shell
