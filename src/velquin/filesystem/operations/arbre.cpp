#include "velquin/filesystem/operations/arbre.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "velquin/filesystem/operations/parcours.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::filesystem::operations {

namespace {

struct Enfant {
  std::string nom;
  std::string cle;        // lower-case name
  bool dossier = false;   // links followed; an entry that cannot be examined is a file
  bool a_suivre = false;  // a folder that is not a link
  std::size_t rang = 0;   // place in the folder's own order, which breaks ties

  // Drawing order: folders first, then by lower-case name.
  bool operator<(const Enfant& autre) const {
    if (dossier != autre.dossier) return dossier;
    if (cle != autre.cle) return cle < autre.cle;
    return rang < autre.rang;
  }
};

void cle_de(const std::string& nom, std::string& cle) {
  if (std::all_of(nom.begin(), nom.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    cle = nom;
    for (char& c : cle) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
  } else {
    cle = support::minuscules(nom);
  }
}

// Whether the entry is a folder, links followed, and whether it is a folder that is not a link. The
// folder listing usually tells the type, sparing a look at the entry itself.
void examiner(int dossier, const dirent& entree, Enfant& enfant) {
  struct stat infos {};
  bool lien = entree.d_type == DT_LNK;
  if (entree.d_type == DT_UNKNOWN && ::fstatat(dossier, entree.d_name, &infos, AT_SYMLINK_NOFOLLOW) == 0) {
    lien = S_ISLNK(infos.st_mode);
    enfant.dossier = S_ISDIR(infos.st_mode);
  }
  if (entree.d_type == DT_DIR) enfant.dossier = true;
  if (lien) enfant.dossier = ::fstatat(dossier, entree.d_name, &infos, 0) == 0 && S_ISDIR(infos.st_mode);
  enfant.a_suivre = enfant.dossier && !lien;
}

struct FermerDossier {
  void operator()(DIR* dossier) const { ::closedir(dossier); }
};

// The first `garder` children in drawing order; an unreadable folder has none. Only that many lines
// can still be drawn, so the children are chosen through a heap of that size: a folder of a hundred
// thousand entries is read once and never sorted whole.
std::vector<Enfant> enfants(const std::filesystem::path& chemin, std::size_t garder) {
  const std::unique_ptr<DIR, FermerDossier> dossier(::opendir(chemin.c_str()));
  if (!dossier || garder == 0) return {};
  std::vector<Enfant> tas;
  Enfant candidat;
  for (std::size_t rang = 0;; ++rang) {
    errno = 0;
    const dirent* entree = ::readdir(dossier.get());
    if (!entree) break;
    candidat.nom = entree->d_name;
    if (candidat.nom == "." || candidat.nom == ".." || skip_dir(candidat.nom)) continue;
    cle_de(candidat.nom, candidat.cle);
    candidat.rang = rang;
    candidat.dossier = false;
    examiner(::dirfd(dossier.get()), *entree, candidat);
    if (tas.size() == garder && !(candidat < tas.front())) continue;
    if (tas.size() == garder) {
      std::pop_heap(tas.begin(), tas.end());
      tas.pop_back();
    }
    tas.push_back(candidat);
    std::push_heap(tas.begin(), tas.end());
  }
  if (errno != 0) return {};
  std::sort_heap(tas.begin(), tas.end());
  return tas;
}

class Dessin {
 public:
  Dessin(std::string premiere_ligne, long max_depth, std::size_t max_lignes)
      : max_depth_(max_depth), max_lignes_(max_lignes) {
    lignes_.push_back(std::move(premiere_ligne));
  }

  void dessiner(const std::filesystem::path& dossier, long profondeur, const std::string& prefixe) {
    if (plein() || profondeur > max_depth_) return;
    const std::vector<Enfant> gardes = enfants(dossier, max_lignes_ - lignes_.size());
    for (std::size_t i = 0; i < gardes.size() && !plein(); ++i) {
      const Enfant& enfant = gardes[i];
      const bool dernier = i + 1 == gardes.size();
      lignes_.push_back(prefixe + (dernier ? "└── " : "├── ") + support::reparer_utf8(enfant.nom) +
                        (enfant.a_suivre ? "/" : ""));
      if (enfant.a_suivre) {
        dessiner(dossier / enfant.nom, profondeur + 1, prefixe + (dernier ? "    " : "│   "));
      }
    }
  }

  bool plein() const { return lignes_.size() >= max_lignes_; }

  std::string texte() const {
    std::string texte = lignes_.front();
    for (std::size_t i = 1; i < lignes_.size(); ++i) texte += '\n' + lignes_[i];
    return texte;
  }

 private:
  long max_depth_;
  std::size_t max_lignes_;
  std::vector<std::string> lignes_;
};

}  // namespace

support::Json explore_tree(std::string_view root, const support::Json& max_depth,
                           const support::Json& max_entries,
                           const std::optional<std::filesystem::path>& base) {
  const std::filesystem::path racine = resolve(root.empty() ? "." : root, base);
  const std::string affiche = support::reparer_utf8(racine.native());
  if (!safe_is_dir(racine)) return {{"error", "répertoire introuvable: " + affiche}};

  const long profondeur = clamp_int(max_depth, 5, 0, 8);
  const auto lignes = static_cast<std::size_t>(clamp_int(max_entries, 250, 10, 400));
  Dessin dessin(support::reparer_utf8(racine.filename().native()) + "/", profondeur, lignes);
  dessin.dessiner(racine, 0, "");
  return {{"root", affiche}, {"tree", dessin.texte()}, {"truncated", dessin.plein()}};
}

}  // namespace velquin::filesystem::operations
