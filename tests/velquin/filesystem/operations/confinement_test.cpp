/*
 * Checks, on real temporary trees, that opening, creating and deleting through a Racine stay
 * inside its folder when links lead out, dangle or loop. The tests that touch the disk build a
 * fresh Arbre, then compare errno values: 0 for success, EXDEV for a path that ends outside, ELOOP
 * for a link met where none is accepted. The opening tests run once for each setting of a switch
 * that picks how paths are walked, and both runs must agree. After refusals the outside folder is
 * inspected too, because a right code alone would not rule out a side effect.
 */
#include "velquin/filesystem/operations/confinement.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commun/aides_tests.hpp"
#include "velquin/filesystem/operations/scratch.hpp"

namespace velquin::filesystem::operations {
namespace {

namespace fs = std::filesystem;

// A workspace and a folder beside it that nothing may reach: ws/lien_dehors -> dehors,
// ws/pendant -> dehors/absent.txt, ws/interne -> sous/f.txt, ws/boucle -> ws/boucle.
struct Arbre {
  // Declared first because ws and dehors are initialised from them, in declaration order.
  tests::DossierTemporaire temp, autre;
  fs::path ws = temp.chemin();
  fs::path dehors = autre.chemin();

  Arbre() {
    tests::ecrire(ws / "sous/f.txt", "dedans");
    tests::ecrire(dehors / "secret.txt", "secret");
    fs::create_directory_symlink(dehors, ws / "lien_dehors");
    fs::create_symlink(dehors / "absent.txt", ws / "pendant");
    fs::create_symlink("sous/f.txt", ws / "interne");
    fs::create_symlink(ws / "sous/f.txt", ws / "interne_absolu");
    // The target climbs out of ws by name and comes straight back, so it ends in ws/sous. Refusing
    // a path as soon as it steps above the root would reject this link.
    fs::create_symlink("../" + ws.filename().string() + "/sous", ws / "sous_relatif");
    fs::create_symlink(ws / "boucle", ws / "boucle");
  }
};

TEST(ResoudreLiens, SuitChaqueComposantMemePendant) {
  // In the row lien_dehors/../z, cleaning the text alone would give ws/z; following the link first
  // leads to the folder above dehors.
  Arbre a;
  const struct {
    fs::path chemin;
    // Empty for a link that names itself: following it never reaches a path, with or without a
    // component after it.
    std::optional<fs::path> attendu;
  } cas[] = {
      {a.ws / "sous/f.txt", a.ws / "sous/f.txt"},
      {a.ws / "interne", a.ws / "sous/f.txt"},
      {a.ws / "interne_absolu", a.ws / "sous/f.txt"},
      {a.ws / "pendant", a.dehors / "absent.txt"},  // dangling: the path it names
      {a.ws / "lien_dehors/x/y", a.dehors / "x/y"},
      {a.ws / "lien_dehors/../z", a.dehors.parent_path() / "z"},  // ".." after the link, physically
      {a.ws / "sous_relatif/f.txt", a.ws / "sous/f.txt"},
      {a.ws / "absent/../sous", a.ws / "sous"},
      {a.ws / "boucle", std::nullopt},
      {a.ws / "boucle/x", std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(resoudre_liens(c.chemin), c.attendu) << c.chemin;
}

class RacineOuverture : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { detail::forcer_parcours_par_composants(GetParam()); }
  // The switch outlives the fixture, so a run with true would otherwise leave later tests, such as
  // those of RacineModification, on the forced walk.
  void TearDown() override { detail::forcer_parcours_par_composants(false); }
};

TEST_P(RacineOuverture, OuvreDedansRefuseDehors) {
  Arbre a;
  const Racine racine(a.ws);
  const struct {
    fs::path chemin;
    int flags;
    int erreur;  // 0: opens
  } cas[] = {
      {a.ws / "sous/f.txt", O_RDONLY, 0},
      {a.ws / "interne", O_RDONLY, 0},
      {a.ws / "interne_absolu", O_RDONLY, 0},
      {a.ws / "sous_relatif/f.txt", O_RDONLY, 0},
      {a.ws, O_RDONLY | O_DIRECTORY, 0},
      {a.ws / "sous/neuf.txt", O_WRONLY | O_CREAT, 0},
      {a.ws / "lien_dehors/secret.txt", O_RDONLY, EXDEV},
      {a.dehors / "secret.txt", O_RDONLY, EXDEV},
      {a.ws / "sous/../../" / a.dehors.filename() / "secret.txt", O_RDONLY, EXDEV},
      {a.ws / "pendant", O_WRONLY | O_CREAT, EXDEV},
      {a.ws / "lien_dehors", O_RDONLY | O_DIRECTORY, EXDEV},
      {a.ws / "boucle", O_RDONLY, EXDEV},
      {a.ws / "absent.txt", O_RDONLY, ENOENT},
  };
  for (const auto& c : cas) {
    int erreur = 0;
    const support::Descripteur fd(racine.ouvrir(c.chemin, c.flags, 0644, erreur));
    // An open descriptor counts as 0 whatever erreur holds, so erreur matters only after a
    // refusal.
    EXPECT_EQ(fd.ouvert() ? 0 : erreur, c.erreur) << c.chemin;
  }
  // The pendant row opens with O_CREAT, which would create absent.txt in dehors if the dangling
  // link were followed.
  EXPECT_FALSE(fs::exists(a.dehors / "absent.txt"));
  EXPECT_TRUE(fs::exists(a.ws / "sous/neuf.txt"));
}

// A path judged without links meets one on the way: the access fails instead of following it.
TEST_P(RacineOuverture, UnLienApparuEnRouteFaitEchouer) {
  Arbre a;
  const Racine racine(a.ws);
  int erreur = 0;
  EXPECT_LT(racine.ouvrir_sans_liens("lien_dehors/secret.txt", O_RDONLY, 0, erreur), 0);
  EXPECT_EQ(erreur, ELOOP);
  // interne stays inside ws and is refused all the same: here the link itself is the fault, not
  // where it leads.
  EXPECT_LT(racine.ouvrir_sans_liens("interne", O_RDONLY, 0, erreur), 0);
  EXPECT_EQ(erreur, ELOOP);
  // With O_PATH and O_NOFOLLOW, Linux opens the link itself instead of failing with ELOOP, so this
  // flag needs its own case.
  EXPECT_LT(racine.ouvrir_sans_liens("interne", O_PATH, 0, erreur), 0);
  EXPECT_EQ(erreur, ELOOP);
  EXPECT_LT(racine.ouvrir_sans_liens("../x", O_RDONLY, 0, erreur), 0);
  EXPECT_EQ(erreur, EXDEV);
  EXPECT_EQ(racine.creer_dossiers_sans_liens("lien_dehors/nouveau"), ELOOP);
  EXPECT_FALSE(fs::exists(a.dehors / "nouveau"));
}

// Only a path lexically_normal would keep as it stands may skip it.
TEST(RacineOuverture, CheminDejaNormal) {
  const struct {
    const char* chemin;
    // The part after the root, or empty when the path needs normalising or is not strictly below
    // the root. /wsx/a shares the text /ws but not the component, while ..x and .y are ordinary
    // names.
    std::optional<std::string_view> reste;
  } cas[] = {
      {"/ws/a/b.txt", "a/b.txt"},    {"/ws/a", "a"},
      {"/ws/..x/.y", "..x/.y"},      {"/ws", std::nullopt},
      {"/ws/", std::nullopt},        {"/wsx/a", std::nullopt},
      {"/ws//a", std::nullopt},      {"/ws/a/", std::nullopt},
      {"/ws/./a", std::nullopt},     {"/ws/a/..", std::nullopt},
      {"/ws/../ws/a", std::nullopt}, {"/w", std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(detail::relatif_normal(c.chemin, "/ws"), c.reste) << c.chemin;
}

INSTANTIATE_TEST_SUITE_P(NoyauOuParcours, RacineOuverture, ::testing::Bool(),
                         [](const auto& cas) { return cas.param ? "ParComposants" : "Openat2"; });

TEST(RacineModification, CreerEtSupprimerSansSuivreDeLien) {
  Arbre a;
  const Racine racine(a.ws);
  EXPECT_EQ(racine.creer_dossier(a.ws / "n1/n2", true), 0);
  // An existing folder is reported even with parents requested, unlike mkdir -p.
  EXPECT_EQ(racine.creer_dossier(a.ws / "n1/n2", true), EEXIST);
  EXPECT_EQ(racine.creer_dossier(a.ws / "m1/m2", false), ENOENT);
  fs::create_symlink(a.dehors / "nouveau", a.ws / "pendant_dossier");
  EXPECT_EQ(racine.creer_dossier(a.ws / "pendant_dossier", false), EXDEV);
  EXPECT_EQ(racine.creer_dossier(a.ws / "lien_dehors/n", true), EXDEV);
  EXPECT_FALSE(fs::exists(a.dehors / "nouveau"));
  EXPECT_FALSE(fs::exists(a.dehors / "n"));

  // A folder holding a link out: the link goes, what it points to stays.
  fs::create_directory_symlink(a.dehors, a.ws / "n1/n2/vers_dehors");
  fs::create_symlink(a.dehors / "secret.txt", a.ws / "n1/fichier_dehors");
  EXPECT_EQ(racine.supprimer(a.ws / "n1"), 0);
  EXPECT_FALSE(fs::exists(a.ws / "n1"));
  EXPECT_EQ(racine.supprimer(a.ws / "lien_dehors"), 0);  // the link itself
  // is_symlink looks at the entry itself; exists would follow the link and report on dehors.
  EXPECT_FALSE(fs::is_symlink(a.ws / "lien_dehors"));
  EXPECT_EQ(tests::lire(a.dehors / "secret.txt"), "secret");
  EXPECT_EQ(racine.supprimer(a.dehors / "secret.txt"), EXDEV);
  EXPECT_EQ(racine.supprimer(a.ws), EXDEV);  // never the workspace itself
  EXPECT_EQ(tests::lire(a.dehors / "secret.txt"), "secret");
}

}  // namespace
}  // namespace velquin::filesystem::operations
