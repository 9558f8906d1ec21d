// replace_text with random files, snippets and ranges: never a crash, and a result with "error"
// never changes the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dossier_fuzz.hpp"
#include "velquin/filesystem/operations/texte.hpp"

namespace {

namespace fs = std::filesystem;
using velquin::support::Json;

const fs::path& dossier() {
  static const velquin::fuzz::DossierFuzz dossier("velquin-fuzz");
  return dossier.chemin();
}

std::string lire(const fs::path& chemin) {
  std::ostringstream octets;
  octets << std::ifstream(chemin, std::ios::binary).rdbuf();
  return octets.str();
}

// The input is cut at 0x00 bytes into: file content, old snippet, new text, start line, end line.
std::vector<std::string> morceaux(const std::uint8_t* donnees, std::size_t taille) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < taille; ++i) {
    if (donnees[i] == 0 && parts.size() < 5)
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(donnees[i]);
  }
  parts.resize(5);
  return parts;
}

// A range argument as the model may send it: a number, a text, or nothing.
Json borne(const std::string& texte) {
  if (texte.empty()) return Json(0);
  if (texte[0] == 'n') return Json(nullptr);
  if (texte[0] == 't') return Json(texte.substr(1));
  return Json(static_cast<long>(static_cast<unsigned char>(texte[0])) - 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const auto parts = morceaux(donnees, taille);
  const fs::path fichier = dossier() / "cible.txt";
  std::ofstream(fichier, std::ios::binary | std::ios::trunc) << parts[0];
  bool echec = false;
  try {
    const Json resultat = velquin::filesystem::operations::replace_text(fichier.string(), parts[1], parts[2],
                                                                        borne(parts[3]), borne(parts[4]));
    if (!resultat.is_object()) std::abort();
    echec = resultat.contains("error");
  } catch (const std::exception&) {
    echec = true;  // the registry turns it into an error object; the file must be untouched all the same
  }
  if (echec && lire(fichier) != parts[0]) std::abort();
  return 0;
}
