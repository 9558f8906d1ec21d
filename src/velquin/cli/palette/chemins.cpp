/*
 * Completes a typed path from the listing of one folder, and gathers the model names that the
 * servers offer. For a path, cible_de turns the fragment into a folder and a name prefix, lister
 * reads the matching entries, and complete_paths ranks them, cuts the list and has montre write
 * what remains. Nothing is kept between calls, so the disk is read again each time. A failing
 * folder or model listing only shortens the result.
 */
#include "velquin/cli/palette/chemins.hpp"

#include <algorithm>
#include <cstdlib>

#include "velquin/cli/commandes/modele.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::palette {

namespace fs = std::filesystem;

namespace {

// Which folder to list and the start its names must have, and whether shown paths are full.
struct Cible {
  fs::path dossier;
  std::string prefixe;
  bool absolue = false;
};

// An unset or empty HOME gives "/", so a "~" fragment still has a folder to list.
fs::path dossier_personnel() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? fs::path(home) : fs::path("/");
}

// A path with a trailing "/" is listed whole; otherwise its parent, the last component as prefix.
Cible decouper(const fs::path& base, std::string_view reste, bool absolue) {
  if (reste.empty() || reste.back() == '/') return {base / reste, "", absolue};
  // "src/ma" lists "src/" for names starting with "ma". cible_de removes the leading "/" first,
  // because appending an absolute path to `base` would replace it.
  const std::size_t barre = reste.rfind('/');
  if (barre == std::string_view::npos) return {base, std::string(reste), absolue};
  return {base / reste.substr(0, barre + 1), std::string(reste.substr(barre + 1)), absolue};
}

Cible cible_de(std::string_view fragment, const fs::path& workspace) {
  if (fragment.starts_with('~')) {
    const fs::path home = dossier_personnel();
    // A bare "~" is completed as a name in its parent: with HOME=/home/u, "/home" is listed for
    // names starting with "u", which can offer "/home/u/".
    if (fragment == "~") return {home.parent_path(), home.filename().string(), true};
    const std::string_view reste = fragment.substr(1);
    return decouper(home, reste.starts_with('/') ? reste.substr(1) : reste, true);
  }
  if (fragment.starts_with('/')) return decouper("/", fragment.substr(1), true);
  return decouper(workspace, fragment, false);
}

struct Entree {
  std::string nom;
  std::string cle;  // the name without case, for the order
  bool dossier;
};

std::vector<Entree> lister(const Cible& cible, bool dirs_only) {
  std::vector<Entree> entrees;
  std::error_code erreur;
  fs::directory_iterator parcours(cible.dossier, fs::directory_options::skip_permission_denied, erreur);
  const bool caches = cible.prefixe.starts_with('.');
  // A folder that fails to open skips the loop; a failure while advancing ends it and keeps the
  // entries read so far.
  for (; !erreur && parcours != fs::directory_iterator(); parcours.increment(erreur)) {
    std::string nom = parcours->path().filename().string();
    // The prefix must match in case, although the order later ignores case.
    if (!nom.starts_with(cible.prefixe) || (nom.starts_with('.') && !caches)) continue;
    std::error_code type;
    // Only a link needs a look at its target; other entries carry their type from the listing.
    const bool dossier =
        parcours->is_symlink(type) ? entry_is_dir(parcours->path()) : parcours->is_directory(type);
    if (dirs_only && !dossier) continue;
    std::string cle = support::minuscules(nom);
    entrees.push_back({std::move(nom), std::move(cle), dossier});
  }
  return entrees;
}

std::string montre(const Cible& cible, const Entree& entree, const fs::path& workspace) {
  const fs::path chemin = (cible.dossier / entree.nom).lexically_normal();
  std::string texte = chemin.string();
  // In workspace /w, "/w/src/a.c" is shown as "src/a.c", while "/x", typed as "../x", stays in
  // full because its relative form starts with "..".
  if (!cible.absolue) {
    const fs::path relatif = chemin.lexically_relative(workspace.lexically_normal());
    // The workspace itself, reached from outside, is outside too.
    if (!relatif.empty() && *relatif.begin() != ".." && relatif != ".") texte = relatif.string();
  }
  return entree.dossier ? texte + "/" : texte;
}

}  // namespace

std::vector<std::string> complete_paths(std::string_view fragment, const fs::path& workspace,
                                        bool dirs_only) {
  const Cible cible = cible_de(fragment, workspace);
  std::vector<Entree> entrees = lister(cible, dirs_only);
  const auto avant = [](const Entree& a, const Entree& b) {
    if (a.dossier != b.dossier) return a.dossier;
    // The exact name settles equal keys, so "README" and "Readme" keep a fixed order whatever the
    // listing gave.
    return a.cle != b.cle ? a.cle < b.cle : a.nom < b.nom;
  };
  // The ranking covers the whole folder before the cut, but only the 50 kept entries are fully
  // sorted and turned into text.
  const std::size_t gardees = std::min(entrees.size(), MAX_CHEMINS);
  std::partial_sort(entrees.begin(), entrees.begin() + static_cast<std::ptrdiff_t>(gardees), entrees.end(),
                    avant);
  std::vector<std::string> chemins;
  chemins.reserve(gardees);
  for (std::size_t i = 0; i < gardees; ++i) chemins.push_back(montre(cible, entrees[i], workspace));
  return chemins;
}

bool entry_is_dir(const fs::path& chemin) {
  std::error_code erreur;
  return fs::is_directory(chemin, erreur);
}

std::vector<std::string> list_models(const commandes::Session& session) {
  std::vector<std::string> noms;
  // The palette never stops on a listing that fails: it counts as empty.
  for (const auto& fournisseur : {session.agent.local_client(), session.agent.cloud_client()}) {
    try {
      const auto liste = commandes::iter_ollama_model_names(fournisseur->list());
      noms.insert(noms.end(), liste.begin(), liste.end());
    } catch (const std::exception&) {
    }
    // When both roles share one client, stopping here avoids asking it twice.
    if (session.agent.local_client() == session.agent.cloud_client()) break;
  }
  const std::string& actif = session.agent.modele();
  // Inserted before the cut to 40, so a session model that no listing gave stays first.
  if (!actif.empty() && std::find(noms.begin(), noms.end(), actif) == noms.end())
    noms.insert(noms.begin(), actif);
  if (noms.size() > MAX_MODELES) noms.resize(MAX_MODELES);
  return noms;
}

}  // namespace velquin::cli::palette
