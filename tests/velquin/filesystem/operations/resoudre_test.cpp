/*
 * Checks how a path as typed becomes an absolute one: expanduser replaces a leading tilde, and
 * resolve anchors relative paths on a base, following links and removing . and .. on the way.
 * Targets need not exist, and nothing confines the result to the base.
 */
#include "velquin/filesystem/operations/resoudre.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "commun/aides_tests.hpp"

namespace velquin::filesystem::operations {
namespace {

namespace fs = std::filesystem;

TEST(Expanduser, TildeEtUtilisateurNomme) {
  const char* home = std::getenv("HOME");
  // The test must stop here on null, since building a std::string from a null pointer is
  // undefined.
  ASSERT_NE(home, nullptr);
  // The ~root row relies on that account's home being /root. An unknown user leaves the text as it
  // is, and so does a tilde that is not first.
  const struct {
    std::string chemin, attendu;
  } cas[] = {
      {"~", home},
      {"~/notes.txt", std::string(home) + "/notes.txt"},
      {"~root/x", "/root/x"},
      {"~personne_inconnue_zz/x", "~personne_inconnue_zz/x"},
      {"a/~/b", "a/~/b"},
      {"", ""},
  };
  for (const auto& [chemin, attendu] : cas) EXPECT_EQ(expanduser(chemin), attendu) << chemin;
}

TEST(Resolve, AncreSurLaBaseResolue) {
  tests::DossierTemporaire temp;
  const fs::path reel = fs::canonical(temp.chemin());
  fs::create_directories(reel / "ws" / "src");
  fs::create_directory_symlink(reel / "ws", reel / "lien");
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  // This base is a link to ws while the expected paths lie under ws itself, so a base left
  // unresolved would fail.
  const fs::path base = reel / "lien";
  const struct {
    std::string chemin;
    fs::path attendu;
  } cas[] = {
      {"src/a.txt", reel / "ws" / "src" / "a.txt"},
      {"./src/../b/./c", reel / "ws" / "b" / "c"},
      {"../x", reel / "x"},  // leaves the anchor without complaint
      {"inexistant/y", reel / "ws" / "inexistant" / "y"},
      {"inexistant/./", reel / "ws" / "inexistant"},  // no final "/" past the existing part
      {"", reel / "ws"},
      {"/", "/"},
      {"/etc/../tmp", fs::canonical("/tmp")},  // absolute: the base plays no part
      {"~/notes.txt", fs::weakly_canonical(home) / "notes.txt"},
  };
  for (const auto& [chemin, attendu] : cas) EXPECT_EQ(resolve(chemin, base), attendu) << chemin;
}

TEST(Resolve, SansBaseSurLeDossierCourant) {
  // weakly_canonical accepts missing components, so b need not exist in the current folder.
  EXPECT_EQ(resolve("a/../b"), fs::weakly_canonical(fs::current_path() / "b"));
  EXPECT_TRUE(resolve("x").is_absolute());
}

}  // namespace
}  // namespace velquin::filesystem::operations
