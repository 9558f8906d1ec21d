#include "velquin/cli/shell/detection.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velquin::cli::shell {
namespace {

TEST(Detection, LigneShellOuNon) {
  const std::pair<std::string, bool> cas[] = {
      {"ls -la", true},
      {"  cd ..  ", true},
      {"LS", true},
      {"Cs src", true},
      {"ll *.py", true},
      // A request that happens to begin with a verb is a shell line all the same.
      {"find the error in main", true},
      {"'grep' TODO", true},
      {"/ls", false},
      {"# ls", false},
      {"", false},
      {" \t ", false},
      {"explique ce code", false},
      {"lsblk", false},
      // A line that cannot be cut goes to the agent.
      {"echo l'apostrophe", false},
      {"ls \\", false},
      {"ls " + std::string(100000, 'a'), true},
      {std::string("ls\0 x", 5), false},
  };
  for (const auto& [ligne, shell] : cas) EXPECT_EQ(is_shell_command(ligne), shell) << ligne.substr(0, 40);
}

TEST(Detection, ExpansionDesAlias) {
  const std::pair<std::string, std::string> cas[] = {
      {"ll src", "ls -la src"},
      {"ll", "ls -la"},
      {"LA  'mon dossier'", "ls -A 'mon dossier'"},
      // The wildcard reaches the shell quoted, so it is not expanded.
      {"ll *.py", "ls -la '*.py'"},
      {"cs ..", "cd .."},
      {"cs \"a b\" ''", "cd 'a b' ''"},
      {"CLS", "clear"},
      // Any other line keeps its own quoting, spacing included.
      {"ls  *.py \"a  b\"", "ls  *.py \"a  b\""},
      {"ll 'abc", "ll 'abc"},
      {"", ""},
  };
  for (const auto& [ligne, etendue] : cas) EXPECT_EQ(expand_aliases(ligne), etendue) << ligne;
}

}  // namespace
}  // namespace velquin::cli::shell
