/*
 * Cuts a line into shell words to recognise its verb, and rewrites a leading alias into text the
 * shell can run. Both public functions look the first word up in lower case, and both decline a
 * line that cannot be cut.
 */
#include "velquin/cli/shell/detection.hpp"

#include <algorithm>
#include <vector>

#include "velquin/cli/shell/verbes.hpp"
#include "velquin/support/mots_shell.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::shell {

namespace {

std::string citer_et_joindre(const std::vector<std::string>& mots, std::size_t depuis) {
  std::string ligne;
  for (std::size_t i = depuis; i < mots.size(); ++i) {
    if (i > depuis) ligne += ' ';
    ligne += support::citer_mot(mots[i]);
  }
  return ligne;
}

}  // namespace

bool is_shell_command(std::string_view ligne) {
  const std::string propre = support::rogner(ligne);
  // Tested after trimming, so leading blanks do not hide a "#" or a "/".
  if (propre.empty() || propre.front() == '#' || propre.front() == '/') return false;
  const auto decoupage = support::decouper_mots(propre);
  if (decoupage.erreur || decoupage.mots.empty()) return false;
  const std::string verbe = support::minuscules(decoupage.mots.front());
  return std::ranges::find(SHELL_VERBS, verbe) != SHELL_VERBS.end() || expansion_alias(verbe);
}

// "cs src" becomes "cd src", the alias being swapped as a single word. "ll src" becomes "ls -la
// src"; for "ll" alone, trimming removes the space left after the expansion.
std::string expand_aliases(std::string_view ligne) {
  auto decoupage = support::decouper_mots(ligne);
  if (decoupage.erreur || decoupage.mots.empty()) return std::string(ligne);
  auto& mots = decoupage.mots;
  const auto expansion = expansion_alias(support::minuscules(mots.front()));
  if (!expansion) return std::string(ligne);
  // An expansion of several words is itself shell text and must not be quoted as one word.
  if (expansion->find(' ') != std::string_view::npos)
    return support::rogner(std::string(*expansion) + " " + citer_et_joindre(mots, 1));
  mots.front() = std::string(*expansion);
  return citer_et_joindre(mots, 0);
}

}  // namespace velquin::cli::shell
