/*
 * Takes a fixture program from its command line to its exit code. The arguments and the script are
 * read first, then passed to `servir` with a callback that prints the announcement and blocks
 * until a stop signal. The code is 2 for a bad command line, 1 for an unusable script or an
 * exception, and 0 after a normal stop.
 */
#include "serveurs/programme_fixture.hpp"

#include <fstream>
#include <optional>
#include <sstream>

#include "serveurs/attente_arret.hpp"

namespace velquin::tests {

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
        // stoi() throws on "abc" or an overflow but reads "80x" as 80. A final --port without a
        // value skips this branch and is refused below.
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

std::optional<support::Json> lire_script(const std::string& chemin) {
  std::ifstream fichier(chemin, std::ios::binary);
  std::ostringstream texte;
  texte << fichier.rdbuf();
  auto script = support::lire_json(texte.str());
  // Reading through rdbuf() sets no end-of-file flag on `fichier`, so its state still tells
  // whether the file opened.
  if (!fichier || !script || !script->is_array()) return std::nullopt;
  return script;
}

}  // namespace

int executer_programme_fixture(
    int argc, char** argv, const std::string& nom,
    const std::function<void(const LancementFixture&, const std::function<void(const std::string&)>&)>&
        servir) {
  const auto arguments = lire_arguments(argc, argv);
  if (!arguments) {
    std::cerr << "usage : " << nom << " [--port N] [--boucle] SCRIPT.json\n";
    return 2;
  }
  const auto script = lire_script(arguments->script);
  if (!script) {
    std::cerr << nom << " : " << arguments->script << " n'est pas un tableau JSON lisible\n";
    return 1;
  }
  const AttenteArret arret;
  try {
    servir({arguments->port, arguments->boucle, *script}, [&arret](const std::string& annonce) {
      // endl flushes, so a reader on a pipe gets the address before the wait begins.
      std::cout << annonce << std::endl;
      arret.attendre();
    });
  } catch (const std::exception& e) {
    std::cerr << nom << " : " << e.what() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace velquin::tests
