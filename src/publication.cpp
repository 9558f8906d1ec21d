// velquin-publication: the release tooling's command. Packages a built program for this machine's
// target and writes or updates the release manifest beside the archive.
//
//   velquin-publication PROGRAMME VERSION DOSSIER [DEPOT]
//
// writes DOSSIER/velquin-VERSION-TARGET.tar.gz (or .zip), its .sha256, and DOSSIER/latest.json,
// keeping what an earlier latest.json there held besides this release. Without DEPOT, the
// repository that earlier manifest names, if any.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "velquin/livraison/livraison.hpp"
#include "velquin/support/json.hpp"

namespace {

namespace livraison = velquin::livraison;

std::optional<livraison::Manifeste> manifeste_precedent(const std::filesystem::path& chemin) {
  std::ifstream fichier(chemin, std::ios::binary);
  if (!fichier) return std::nullopt;
  const std::string texte{std::istreambuf_iterator<char>(fichier), std::istreambuf_iterator<char>()};
  auto manifeste = velquin::support::lire_objet(texte);
  if (!manifeste) throw std::runtime_error("manifeste précédent illisible : " + chemin.string());
  return manifeste;
}

// A new release of the same project goes to the repository the manifest already names.
std::string depot_precedent(const std::optional<livraison::Manifeste>& precedent) {
  if (!precedent) return {};
  const auto cli = precedent->find("cli");
  if (cli == precedent->end() || !cli->is_object()) return {};
  const auto depot = cli->find("github_repo");
  return depot != cli->end() && depot->is_string() ? livraison::depot_valide(depot->get<std::string>()) : "";
}

void ecrire(const std::filesystem::path& chemin, const std::string& texte) {
  const std::filesystem::path temporaire = chemin.string() + ".nouveau";
  {
    std::ofstream fichier(temporaire, std::ios::binary | std::ios::trunc);
    if (!(fichier << texte) || !fichier.flush())
      throw std::runtime_error("écriture impossible : " + chemin.string());
  }
  std::filesystem::rename(temporaire, chemin);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::cerr << "usage : velquin-publication PROGRAMME VERSION DOSSIER [DEPOT]\n";
    return 2;
  }
  try {
    const std::string version = argv[2];
    const std::filesystem::path dossier = argv[3];
    const std::filesystem::path chemin_manifeste = dossier / "latest.json";
    const auto precedent = manifeste_precedent(chemin_manifeste);
    const std::string depot = argc == 5 ? argv[4] : depot_precedent(precedent);
    if (!depot.empty() && livraison::depot_valide(depot).empty())
      throw std::runtime_error("dépôt invalide : " + depot);
    const std::string cible = livraison::cible();
    const livraison::Paquet paquet = livraison::empaqueter(argv[1], version, cible, dossier);
    const livraison::Manifeste manifeste =
        livraison::assembler_manifeste(version, {{cible, paquet}}, depot, precedent);
    ecrire(chemin_manifeste, manifeste.dump(2) + "\n");
    std::cout << paquet.path.string() << "\n" << paquet.sha256 << "\n" << chemin_manifeste.string() << "\n";
    return 0;
  } catch (const std::exception& erreur) {
    std::cerr << "velquin-publication : " << erreur.what() << "\n";
    return 1;
  }
}
