#pragma once
// The command line of a session (the install-level subcommands are looked at before, elsewhere).

#include <optional>
#include <string>
#include <vector>

namespace velquin::cli {

struct Arguments {
  std::optional<std::string> prompt;
  std::optional<std::string> workspace;
  std::string model;
  std::string host;
  bool plain = false;
  bool read_only = false;
  bool sandbox = false;
  bool no_sandbox = false;
  std::string sandbox_backend = "auto";
  bool sandbox_no_net = false;
  bool yes = false;
  std::optional<std::string> run_mode;
};

// What the parser decided: go on with `arguments`, or end with `statut` after printing `sortie` on
// standard output (help) or `erreurs` on standard error (usage line and the error).
struct Analyse {
  std::optional<Arguments> arguments;
  int statut = 0;
  std::string sortie;
  std::string erreurs;
};

// `modele_defaut` and `hote_defaut` are the environment-driven defaults of --model and --host.
Analyse analyser_arguments(const std::vector<std::string>& brut, const std::string& modele_defaut,
                           const std::string& hote_defaut);

std::string ligne_usage();
std::string texte_aide();

}  // namespace velquin::cli
