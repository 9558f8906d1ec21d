#pragma once
// The built velquin run as a user would with its standard streams as pipes (no terminal), in a fresh
// folder, against a given Ollama.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commun/aides_tests.hpp"
#include "commun/terminal_tests.hpp"

namespace velquin::tests {

// A run of velquin in a fresh folder (so no .env of ours is found) with its own HOME.
struct Lancement {
  DossierTemporaire dossier;
  std::vector<std::pair<std::string, std::string>> env;

  explicit Lancement(const std::string& hote) {
    env = {{"OLLAMA_HOST", hote}, {"HOME", dossier.chemin().string()}};
  }

  ResultatProcessus operator()(std::vector<std::string> arguments, const std::string& entree = "",
                               std::optional<std::chrono::milliseconds> sigint = std::nullopt) const {
    arguments.insert(arguments.begin(), binaire_velquin());
    return executer_processus(arguments, env, entree, std::chrono::seconds(30), dossier.chemin(),
                              VARIABLES_RETIREES_LANCEMENT, sigint);
  }
};

}  // namespace velquin::tests
