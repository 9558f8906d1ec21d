#include "velquin/filesystem/protection.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "velquin/filesystem/operations/confinement.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/filesystem/operations/scratch.hpp"

namespace velquin::filesystem {

namespace fs = std::filesystem;
namespace ops = operations;

namespace {

char minuscule_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `attendu` is lower case.
bool nom_sans_casse(std::string_view nom, std::string_view attendu) {
  return nom.size() == attendu.size() && std::equal(nom.begin(), nom.end(), attendu.begin(),
                                                    [](char a, char b) { return minuscule_ascii(a) == b; });
}

bool nom_env(std::string_view nom) {
  constexpr std::string_view PREFIXE = ".env.";
  return nom_sans_casse(nom, ".env") ||
         (nom.size() > PREFIXE.size() && nom_sans_casse(nom.substr(0, PREFIXE.size()), PREFIXE));
}

bool sous_un_dossier_de_confiance(const fs::path& cible) {
  return std::any_of(cible.begin(), cible.end(), [](const fs::path& composant) {
    return nom_sans_casse(composant.native(), ".git") || nom_sans_casse(composant.native(), ".velquin");
  });
}

// A link standing for one of these folders makes its target theirs: git and velquin read through it.
bool sous_une_cible_de_lien(const fs::path& cible, const fs::path& workspace) {
  std::vector<fs::path> dossiers = {workspace / ".git", workspace / ".velquin"};
  if (const fs::path home = ops::expanduser("~"); home.is_absolute()) dossiers.push_back(home / ".velquin");
  return std::any_of(dossiers.begin(), dossiers.end(), [&](const fs::path& dossier) {
    const auto destination = ops::resoudre_liens(dossier);
    return destination && ops::est_dans(cible, *destination);
  });
}

}  // namespace

std::optional<fs::path> chemin_protege(std::string_view chemin, const fs::path& workspace) {
  try {
    const fs::path absolu = ops::resoudre_absolu(workspace);
    const fs::path ws = ops::resoudre_liens(absolu).value_or(absolu);
    auto cible = ops::resoudre_liens(ops::resolve(chemin, ws));
    // Outside the workspace the tools refuse the path on their own: no question for it.
    if (!cible || !ops::est_dans(*cible, ws) ||
        ops::est_dans(*cible, ws / filesystem::operations::SCRATCH_RELATIF))
      return std::nullopt;
    if (nom_env(cible->filename().native()) || sous_un_dossier_de_confiance(*cible) ||
        sous_une_cible_de_lien(*cible, ws))
      return cible;
    return std::nullopt;
  } catch (const std::exception&) {
    // Unforeseen: asking costs the user one answer, a wrong "no" could cost far more.
    return fs::path(chemin);
  }
}

}  // namespace velquin::filesystem
