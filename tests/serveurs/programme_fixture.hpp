#pragma once
// The small executables that serve a fixture by hand: `NAME [--port N] [--boucle] SCRIPT.json`.
// They print their address (and whatever the fixture announces), log each request on stderr and
// stop on SIGINT or SIGTERM. --boucle replays the script from its start once it is spent (for
// benchmarks, which send the same request many times).

#include <functional>
#include <iostream>
#include <string>

#include "velquin/support/json.hpp"

namespace velquin::tests {

struct LancementFixture {
  int port = 0;
  bool boucle = false;
  support::Json script;
};

// Reads the command line and the script, blocks the stop signals (before any server thread
// exists), runs `servir` and, once it has returned its announcement, prints it and waits for a stop
// signal. `servir` builds the fixture and keeps it alive by calling `attendre` before it returns.
int executer_programme_fixture(
    int argc, char** argv, const std::string& nom,
    const std::function<void(const LancementFixture&,
                             const std::function<void(const std::string&)>& attendre)>& servir);

// The journal every fixture program writes to stderr.
inline void journal_stderr(const std::string& ligne) { std::cerr << ligne << std::endl; }

}  // namespace velquin::tests
