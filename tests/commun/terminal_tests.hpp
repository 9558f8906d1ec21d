#pragma once
// The built velquin run in a pseudo-terminal, as a user at a terminal runs it, with keys typed in
// answer to what it shows.

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velquin::tests {

// What velquin's runs leave out of the tests' environment, so that the machine's settings do not
// reach them.
extern const std::vector<std::string> VARIABLES_RETIREES_LANCEMENT;

// Everything velquin wrote to its terminal.
struct SortieTerminal {
  int statut = -1;
  std::string texte;
  // When each reaction's keys were typed, and when the output ended: velquin had exited and nothing
  // it started still held the terminal.
  std::vector<std::chrono::steady_clock::time_point> touches_tapees;
  std::chrono::steady_clock::time_point fin;
};

// Keys typed once the output holds `apres` (looked for after the previous reaction's text), with
// `en_cbreak` once velquin no longer reads its terminal line by line (it is watching the keyboard),
// and once `quand`, when given, holds.
struct Reaction {
  std::string apres;
  std::string touches;
  bool en_cbreak = false;
  std::function<bool()> quand = nullptr;
};

// velquin with `arguments` on a terminal of 30 rows and 100 columns, without the variables of
// VARIABLES_RETIREES_LANCEMENT and with `env`; `reactions` are played in turn. A run that outlasts
// 60 s is killed (statut -1).
SortieTerminal dans_un_terminal(const std::vector<std::string>& arguments,
                                const std::vector<std::pair<std::string, std::string>>& env,
                                const std::vector<Reaction>& reactions = {});

}  // namespace velquin::tests
