/*
 * Checks the verb tables against one another, with SHELL_VERBS as the reference for the others,
 * then checks how a typed verb is reduced to its canonical name.
 */
#include "velquin/cli/shell/verbes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace velquin::cli::shell {
namespace {

bool est_verbe(std::string_view mot) { return std::ranges::find(SHELL_VERBS, mot) != SHELL_VERBS.end(); }

// The completion walks these tables by verb: a verb spelt differently in one of them would silently
// lose its menu.
TEST(Verbes, TablesCoherentes) {
  const std::set<std::string_view> verbes(SHELL_VERBS.begin(), SHELL_VERBS.end());
  // Going through a set, a duplicate in SHELL_VERBS lowers the count; adding a verb means updating
  // this number.
  EXPECT_EQ(verbes.size(), 39u);
  std::set<std::string_view> decrits;
  for (const auto& commande : SHELL_COMMANDS) {
    EXPECT_TRUE(decrits.insert(commande.verbe).second) << commande.verbe;
    EXPECT_FALSE(commande.description.empty()) << commande.verbe;
  }
  // Equality works both ways: no verb lacks a description, and no description names an unknown
  // verb.
  EXPECT_EQ(decrits, verbes);
  for (const auto& alias : ALIASES) EXPECT_TRUE(est_verbe(alias.alias)) << alias.alias;
  for (const auto& sorte : SHELL_ARG_KIND) EXPECT_TRUE(est_verbe(sorte.verbe)) << sorte.verbe;
  for (const auto& drapeau : SHELL_FLAGS) EXPECT_TRUE(est_verbe(drapeau.verbe)) << drapeau.verbe;
  for (const auto& valeur : SHELL_FLAG_VALUES) {
    // Verb and flag must match in the same entry, since a flag may exist for another verb only.
    const bool drapeau_connu = std::ranges::any_of(SHELL_FLAGS, [&](const DrapeauShell& d) {
      return d.verbe == valeur.verbe && d.drapeau == valeur.drapeau;
    });
    EXPECT_TRUE(drapeau_connu) << valeur.verbe << " " << valeur.drapeau;
  }
}

// Case is folded before the alias is resolved, so "CS" gives "cd"; an unknown word comes back
// unchanged.
TEST(Verbes, VerbeCanonique) {
  const std::pair<std::string_view, std::string_view> cas[] = {
      {"ll", "ls"},     {"la", "ls"}, {"CS", "cd"},           {"Cls", "clear"},
      {"GREP", "grep"}, {"ls", "ls"}, {"inconnu", "inconnu"},
  };
  for (const auto& [verbe, canonique] : cas) EXPECT_EQ(canonical_verb(verbe), canonique) << verbe;
}

}  // namespace
}  // namespace velquin::cli::shell
