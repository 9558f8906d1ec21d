// fixture_livraison [--port N] DOSSIER_AUTORITE RACINE: serves every file of RACINE at /NAME over HTTPS on
// 127.0.0.1, with a certificate of a test authority made in DOSSIER_AUTORITE. Prints its address,
// then the authority's certificate (for VELQUIN_CA_FILE or curl --cacert); stops on SIGINT/SIGTERM.
// For benchmarks and for trying `velquin update` by hand.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "commun/aides_tests.hpp"
#include "serveurs/attente_arret.hpp"
#include "serveurs/fixture_livraison.hpp"

int main(int argc, char** argv) {
  int port = 0;
  if (argc == 5 && std::string(argv[1]) == "--port") {
    port = std::atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) {
    std::cerr << "usage : fixture_livraison [--port N] DOSSIER_AUTORITE RACINE\n";
    return 2;
  }
  const velquin::tests::AttenteArret arret;
  try {
    std::filesystem::create_directories(argv[1]);
    const velquin::tests::AutoriteTest autorite(argv[1]);
    velquin::tests::FixtureLivraison fixture(autorite, port);
    for (const auto& entree : std::filesystem::directory_iterator(argv[2])) {
      if (entree.is_regular_file()) {
        fixture.publier("/" + entree.path().filename().string(), velquin::tests::lire(entree.path()));
      }
    }
    std::cout << fixture.hote() << "\n" << autorite.certificat_ca().string() << std::endl;
    arret.attendre();
  } catch (const std::exception& e) {
    std::cerr << "fixture_livraison : " << e.what() << '\n';
    return 1;
  }
  return 0;
}
