// The record of approved workspace files, under a temporary home.
#include "velquin/mcp/approbation.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commun/aides_tests.hpp"

namespace velquin::mcp {
namespace {

namespace fs = std::filesystem;

mode_t droits(const fs::path& chemin) {
  struct stat etat {};
  EXPECT_EQ(::stat(chemin.c_str(), &etat), 0) << chemin;
  return etat.st_mode & 0777;
}

// Any change to an approved file asks again, other approvals are kept, and the record ends up readable
// by its owner only, even one an older version left readable by all.
TEST(ApprobationMcp, EmpreinteExacteEtRecordPrive) {
  const fs::path fichier = "/projets/a/.velquin/mcp.json";
  const fs::path autre = "/projets/b/.velquin/mcp.json";
  for (const bool ancien_record : {false, true}) {
    tests::DossierTemporaire maison;
    const tests::VariableTemporaire home("HOME", maison.chemin().string());
    if (ancien_record) {
      tests::ecrire(chemin_approbations(),
                    R"({"approbations": {")" + autre.string() +
                        R"(": "4b227777d4dd1fc61c6f884f48641d02b4d121d3fd328cb08b5531fcacdabf8a"}})");
      fs::permissions(chemin_approbations(), fs::perms(0644));
      fs::permissions(chemin_approbations().parent_path(), fs::perms(0755));
    }
    approuver_contenu(fichier, "{}");
    EXPECT_TRUE(contenu_approuve(fichier, "{}"));
    EXPECT_FALSE(contenu_approuve(fichier, "{} "));
    EXPECT_FALSE(contenu_approuve(autre, "{}"));
    // The digest recorded above is SHA-256("4").
    EXPECT_EQ(contenu_approuve(autre, "4"), ancien_record);
    EXPECT_EQ(droits(chemin_approbations()), 0600u) << ancien_record;
    EXPECT_EQ(droits(chemin_approbations().parent_path()), 0700u) << ancien_record;
  }
}

}  // namespace
}  // namespace velquin::mcp
