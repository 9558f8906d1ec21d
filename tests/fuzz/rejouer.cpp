// Replays a fuzz target's seeds once each, as libFuzzer replays a corpus, in a build with no fuzzing
// engine: the targets keep building and their seeds keep passing with the ordinary compiler. A failed
// check aborts on the seed named last.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille);

namespace {

std::size_t rejouer(const char* dossier) {
  std::size_t rejouees = 0;
  for (const auto& entree : std::filesystem::recursive_directory_iterator(dossier)) {
    if (!entree.is_regular_file()) continue;
    std::ifstream fichier(entree.path(), std::ios::binary);
    const std::string octets((std::istreambuf_iterator<char>(fichier)), std::istreambuf_iterator<char>());
    std::cout << "graine " << entree.path().filename().string() << std::endl;
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size());
    ++rejouees;
  }
  return rejouees;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t rejouees = 0;
  try {
    for (int i = 1; i < argc; ++i) rejouees += rejouer(argv[i]);
  } catch (const std::exception& erreur) {
    std::cerr << "graines illisibles : " << erreur.what() << "\n";
    return 1;
  }
  if (rejouees == 0) {
    std::cerr << "aucune graine à rejouer\n";
    return 1;
  }
  std::cout << rejouees << " graines rejouées\n";
  return 0;
}
