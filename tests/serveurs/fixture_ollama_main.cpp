// fixture_ollama [--port N] [--boucle] SCRIPT.json: serves a script of replies as an Ollama server
// would, to drive velquin by hand. Prints its address, logs each request on stderr, stops on
// SIGINT/SIGTERM. --boucle replays the script from its start once it is spent (for benchmarks, which
// send the same request many times).

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "serveurs/attente_arret.hpp"
#include "serveurs/fixture_ollama.hpp"

namespace {

struct Arguments {
  int port = 0;
  bool boucle = false;
  std::string script;
};

std::optional<Arguments> lire_arguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--port" && i + 1 < argc) {
      try {
        arguments.port = std::stoi(argv[++i]);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    } else if (argument == "--boucle") {
      arguments.boucle = true;
    } else if (arguments.script.empty() && !argument.starts_with("-")) {
      arguments.script = argument;
    } else {
      return std::nullopt;
    }
  }
  if (arguments.script.empty()) return std::nullopt;
  return arguments;
}

std::optional<velquin::support::Json> lire_script(const std::string& chemin) {
  std::ifstream fichier(chemin, std::ios::binary);
  std::ostringstream texte;
  texte << fichier.rdbuf();
  auto script = velquin::support::lire_json(texte.str());
  if (!fichier || !script || !script->is_array()) return std::nullopt;
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  const auto arguments = lire_arguments(argc, argv);
  if (!arguments) {
    std::cerr << "usage : fixture_ollama [--port N] [--boucle] SCRIPT.json\n";
    return 2;
  }
  const auto script = lire_script(arguments->script);
  if (!script) {
    std::cerr << "fixture_ollama : " << arguments->script << " n'est pas un tableau JSON lisible\n";
    return 1;
  }
  const velquin::tests::AttenteArret arret;
  try {
    velquin::tests::FixtureOllama fixture(*script, arguments->port);
    fixture.repeter(arguments->boucle);
    fixture.definir_journal([](const std::string& ligne) { std::cerr << ligne << std::endl; });
    std::cout << fixture.hote() << std::endl;
    arret.attendre();
  } catch (const std::exception& e) {
    std::cerr << "fixture_ollama : " << e.what() << '\n';
    return 1;
  }
  return 0;
}
