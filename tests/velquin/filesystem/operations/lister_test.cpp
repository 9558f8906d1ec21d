/*
 * Compares the JSON of list_entries with expected listings, flat and recursive, over small real
 * trees. The Lister fixture supplies one tree with caches, a file below the depth limit, and links
 * that are broken or loop; both modes run on it, so comparing the two expected values shows what
 * recursion leaves out. The other tests build their own folders for link sizes, the 500-entry cap,
 * bad paths and names that are not UTF-8.
 */
#include "velquin/filesystem/operations/lister.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "commun/aides_tests.hpp"

namespace velquin::filesystem::operations {
namespace {

namespace fs = std::filesystem;
using support::Json;

using tests::ecrire;

// cle is "name" in flat listings and "path" in recursive ones. Folders carry a null size, hence
// Json rather than a number for taille.
Json entree(const std::string& cle, const std::string& nom, const char* type, Json taille) {
  return {{cle, nom}, {"type", type}, {"size_bytes", std::move(taille)}};
}

class Lister : public ::testing::Test {
 protected:
  void SetUp() override {
    ecrire(base_ / "b.txt", "abc");
    ecrire(base_ / "a/x.md", "12345");
    ecrire(base_ / "a/b/c/profond.txt", "");  // depth 4: beyond the default 3
    ecrire(base_ / "a-c", "");                // after "a/..." in path order, before it as plain text
    ecrire(base_ / ".git/config", "");
    ecrire(base_ / "node_modules/m.js", "");
    ecrire(base_ / "cible/dedans.txt", "");
    fs::create_directory_symlink(base_ / "cible", base_ / "lien");
    fs::create_symlink(base_ / "absent", base_ / "casse");
    fs::create_directory_symlink(base_, base_ / "boucle");  // would loop if entered
    fs::create_symlink(base_ / "soi", base_ / "soi");       // stat fails with ELOOP
  }

  // A link's own size, as `ls -l` shows it: the length of the path it holds.
  std::size_t taille_lien(const char* cible) const { return (base_ / cible).string().size(); }

  tests::DossierTemporaire temp_;
  fs::path base_ = fs::canonical(temp_.chemin());
};

TEST_F(Lister, PlateToutEnOrdreDesChemins) {
  // Flat mode keeps .git and node_modules. A link to a folder has type dir and no size, while
  // casse and soi, whose targets cannot be reached, are files with the link's own size.
  const Json attendu = {
      {"path", base_.string()},
      {"entries",
       {entree("name", ".git", "dir", nullptr), entree("name", "a", "dir", nullptr),
        entree("name", "a-c", "file", 0), entree("name", "b.txt", "file", 3),
        entree("name", "boucle", "dir", nullptr), entree("name", "casse", "file", taille_lien("absent")),
        entree("name", "cible", "dir", nullptr), entree("name", "lien", "dir", nullptr),
        entree("name", "node_modules", "dir", nullptr), entree("name", "soi", "file", taille_lien("soi"))}}};
  EXPECT_EQ(list_entries(".", false, 3, base_), attendu);
}

TEST_F(Lister, RecursiveSansCachesNiLiensSuivisJusquaTroisNiveaux) {
  // Three levels show a/b/c but not the file in it, and boucle and lien are named without being
  // entered. Order goes by component: a/x.md precedes a-c because a sorts before a-c, though '-'
  // (0x2D) comes before '/' (0x2F) as text.
  const Json attendu = {
      {"path", base_.string()},
      {"recursive", true},
      {"entries",
       {entree("path", "a", "dir", nullptr), entree("path", "a/b", "dir", nullptr),
        entree("path", "a/b/c", "dir", nullptr), entree("path", "a/x.md", "file", 5),
        entree("path", "a-c", "file", 0), entree("path", "b.txt", "file", 3),
        entree("path", "boucle", "dir", nullptr), entree("path", "casse", "file", taille_lien("absent")),
        entree("path", "cible", "dir", nullptr), entree("path", "cible/dedans.txt", "file", 0),
        entree("path", "lien", "dir", nullptr), entree("path", "soi", "file", taille_lien("soi"))}},
      {"truncated", false}};
  EXPECT_EQ(list_entries("", true, 3, base_), attendu);
  EXPECT_EQ(list_entries(".", true, 0, base_)["entries"], Json::array());
}

// A link to a file outside the workspace tells nothing of that file: its size is the link's own.
TEST(ListerLiens, TailleDuLienPasDeSaCible) {
  tests::DossierTemporaire temp, autre;
  const fs::path cible = fs::canonical(autre.chemin()) / "gros.bin";
  // 5000 is more than the longest path Linux accepts, so it cannot equal the link's own length by
  // chance.
  ecrire(cible, std::string(5000, 'x'));
  fs::create_symlink(cible, temp.chemin() / "lien");
  const Json attendu = {{"type", "file"}, {"size_bytes", cible.string().size()}};
  for (const bool recursif : {false, true}) {
    Json obtenu = list_entries(".", recursif, 3, temp.chemin())["entries"][0];
    // The two modes differ only in the naming key; without it one expected value serves both.
    obtenu.erase(recursif ? "path" : "name");
    EXPECT_EQ(obtenu, attendu) << (recursif ? "récursif" : "plat");
  }
}

TEST(ListerLimite, CinqCentsEntreesAuPlus) {
  const struct {
    int fichiers;
    std::size_t gardees;
    // Reaching the cap already counts as cut: exactly 500 files give true, though none is missing.
    bool tronque;
  } cas[] = {{499, 499, false}, {500, 500, true}, {520, 500, true}};
  for (const auto& [fichiers, gardees, tronque] : cas) {
    tests::DossierTemporaire temp;
    // Counting from 1000 keeps four digits, so text order is numeric order. With 520 files, f1000
    // to f1519, the last one kept must be f1499.
    for (int i = 0; i < fichiers; ++i) ecrire(temp.chemin() / "d" / ("f" + std::to_string(1000 + i)), "");
    const Json resultat = list_entries("d", true, 3, temp.chemin());
    EXPECT_EQ(resultat["entries"].size(), gardees) << fichiers;
    EXPECT_EQ(resultat["truncated"], tronque) << fichiers;
    EXPECT_EQ(resultat["entries"].back()["path"], "f" + std::to_string(1000 + gardees - 1)) << fichiers;
  }
}

TEST(ListerErreurs, PasUnDossierEtNomNonUtf8) {
  tests::DossierTemporaire temp;
  const fs::path base = fs::canonical(temp.chemin());
  ecrire(base / "f.txt", "");
  ecrire(base / "d" / "x\xff.txt", "");
  for (const std::string chemin : {"f.txt", "absent"}) {
    EXPECT_EQ(list_entries(chemin, false, 3, base),
              Json({{"error", "répertoire introuvable: " + (base / chemin).string()}}));
  }
  // The byte 0xFF cannot occur in UTF-8, so both modes put U+FFFD in its place; the reported name
  // no longer matches the one on disk.
  EXPECT_EQ(list_entries("d", false, 3, base)["entries"][0]["name"], "x\uFFFD.txt");
  EXPECT_EQ(list_entries("d", true, 3, base)["entries"][0]["path"], "x\uFFFD.txt");
}

}  // namespace
}  // namespace velquin::filesystem::operations
