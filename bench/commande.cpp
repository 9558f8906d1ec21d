// Drives the command runner for bench/lancer-benchmarks-commande.
//   commande surcout [n]      n times run_command("true") unconfined, and n times /bin/sh -c true
//                             started directly (posix_spawn + waitpid, no pipes); prints both
//                             medians in ms
//   commande executer <ligne> one run_command of the line, unconfined; prints the output's length

#include "velquin/filesystem/operations/commande.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace velquin::filesystem::operations;
using Horloge = std::chrono::steady_clock;

const OptionsSandbox SANS_SANDBOX{false, true, std::nullopt};

double mediane_ms(std::vector<double> durees) {
  std::sort(durees.begin(), durees.end());
  return durees[durees.size() / 2];
}

template <typename F>
double mesurer(int n, F&& f) {
  std::vector<double> durees;
  for (int i = 0; i < n; ++i) {
    const auto debut = Horloge::now();
    f();
    durees.push_back(std::chrono::duration<double, std::milli>(Horloge::now() - debut).count());
  }
  return mediane_ms(std::move(durees));
}

void sh_true_direct() {
  char sh[] = "/bin/sh", c[] = "-c", vrai[] = "true";
  char* argv[] = {sh, c, vrai, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) != 0) std::abort();
  int etat = 0;
  waitpid(pid, &etat, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "surcout") {
    const int n = argc > 2 ? std::atoi(argv[2]) : 300;
    // Interleaved rounds, so that a busy spell of the machine weighs on both sides alike.
    std::vector<double> runner, direct;
    for (int tour = 0; tour < 10; ++tour) {
      runner.push_back(mesurer(n / 10, [] { run_command("true", std::nullopt, 60, SANS_SANDBOX); }));
      direct.push_back(mesurer(n / 10, sh_true_direct));
    }
    std::printf("%.3f %.3f\n", mediane_ms(runner), mediane_ms(direct));
    return 0;
  }
  if (mode == "executer" && argc > 2) {
    const auto resultat = run_command(argv[2], std::nullopt, 600, SANS_SANDBOX);
    std::printf("%zu\n", resultat["output"].get_ref<const std::string&>().size());
    return 0;
  }
  std::fprintf(stderr, "usage : commande surcout [n] | commande executer <ligne>\n");
  return 2;
}
