// Any path the model may name, against a workspace holding links that point out, loop, or climb: what
// the boundary accepts lies in the workspace, and what it opens is a file of the workspace.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dossier_fuzz.hpp"
#include "velquin/filesystem/operations/confinement.hpp"

namespace {

namespace fs = std::filesystem;

struct Banc {
  velquin::fuzz::DossierFuzz base{"velquin-fuzz-confinement"};
  fs::path dehors = base.chemin() / "dehors";
  fs::path espace = base.chemin() / "espace";

  Banc() {
    fs::create_directories(dehors);
    fs::create_directories(espace / "a" / "b");
    std::ofstream(dehors / "secret") << "secret";
    std::ofstream(espace / "a" / "f") << "f";
    fs::create_symlink(dehors, espace / "vers_dehors");
    fs::create_symlink("../dehors/secret", espace / "secret_relatif");
    fs::create_symlink("boucle", espace / "boucle");
    fs::create_symlink("../..", espace / "a" / "remonte");
    fs::create_symlink("../a", espace / "a" / "b" / "frere");
    fs::create_symlink(espace / "a", espace / "absolu_dedans");
  }
};

const Banc& banc() {
  static const Banc instance;
  return instance;
}

bool sous(const fs::path& chemin, const fs::path& racine) {
  const std::string texte = chemin.lexically_normal().string(), debut = racine.string();
  return texte == debut || texte.starts_with(debut + "/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using velquin::filesystem::operations::Racine;
  static const Racine racine(banc().espace);
  const std::string saisi(reinterpret_cast<const char*>(donnees), taille);
  if (saisi.find('\0') != std::string::npos) return 0;  // no path of the model's reaches here with one
  const fs::path chemin = saisi.starts_with('/') ? fs::path(saisi) : racine.chemin() / saisi;
  if (const auto dedans = racine.dedans(chemin); dedans && !sous(*dedans, racine.chemin())) std::abort();
  int erreur = 0;
  const int fd = racine.ouvrir(chemin, O_RDONLY | O_CLOEXEC, 0, erreur);
  if (fd >= 0) {
    const fs::path ouvert = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    if (!sous(ouvert, racine.chemin())) std::abort();
  }
  return 0;
}
