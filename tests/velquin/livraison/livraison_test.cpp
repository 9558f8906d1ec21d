/*
 * Checks the release code from naming a platform to installing its program, mostly on values held
 * in memory. The name given by cible, such as "linux-x64", is the key under which
 * assembler_manifeste files an asset in cli.assets and by which choisir finds it again. An asset
 * pairs an address with a SHA-256 digest, and that digest must match before appliquer touches the
 * destination. Settings come from environment variables, so a test that depends on one holds a
 * VariableTemporaire while it calls the code.
 */
#include "velquin/livraison/livraison.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commun/aides_tests.hpp"
#include "velquin/support/empreinte.hpp"

namespace velquin::livraison {
namespace {

using tests::VariableTemporaire;

// Has the form of a SHA-256 digest in hexadecimal, 64 digits, which is all the tests on manifests
// need; it is not computed from any content.
const std::string EMPREINTE(64, 'a');

template <typename Fonction>
std::string message_d_echec(Fonction&& fonction) {
  return tests::message_de<LivraisonError>(std::forward<Fonction>(fonction));
}

// Several spellings lead to one target: "Windows" and "win32", or "arm64" and "aarch64". The
// riscv64 case keeps a system accepted above, so its message can only concern the architecture.
TEST(Cible, SystemesEtArchitectures) {
  EXPECT_EQ(cible("Linux", "x86_64"), "linux-x64");
  EXPECT_EQ(cible("Darwin", "arm64"), "darwin-arm64");
  EXPECT_EQ(cible("Windows", "AMD64"), "windows-x64");
  EXPECT_EQ(cible("win32", "aarch64"), "windows-arm64");
  EXPECT_EQ(message_d_echec([] { cible("FreeBSD", "amd64"); }), SYSTEME_NON_PRIS_EN_CHARGE);
  EXPECT_EQ(message_d_echec([] { cible("Linux", "riscv64"); }), ARCHITECTURE_NON_PRISE_EN_CHARGE);
  // Without arguments the names come from the running machine, so this line passes only on Linux
  // x86-64.
  EXPECT_EQ(cible(), "linux-x64");  // this machine
}

TEST(Reglages, ManifesteEtHoteGithub) {
  {
    // std::nullopt leaves the variable unset, which brings out the default address. The block ends
    // this guard's life before the next one takes the same variable.
    const VariableTemporaire manifeste("VELQUIN_MANIFEST_URL", std::nullopt);
    EXPECT_EQ(url_manifeste(), std::string(SITE_WEB) + "/downloads/latest.json");
  }
  // The blanks and the newline around a value are dropped, as a variable filled from a file may
  // carry them.
  const VariableTemporaire manifeste("VELQUIN_MANIFEST_URL", "  https://exemple.test/m.json \n");
  EXPECT_EQ(url_manifeste(), "https://exemple.test/m.json");
  const VariableTemporaire hote("VELQUIN_GITHUB_HOST", " 127.0.0.1:8443 ");
  EXPECT_EQ(hote_github(), "127.0.0.1:8443");
}

// A refused name gives an empty string, not an exception. The form is owner/name with exactly one
// slash and neither side empty; blanks are trimmed at both ends, but one inside, as in "a/ b c",
// refuses the whole.
TEST(DepotValide, Motif) {
  EXPECT_EQ(depot_valide(" proprio/depot "), "proprio/depot");
  EXPECT_EQ(depot_valide("Mon.Org-1/velquin_cli.2"), "Mon.Org-1/velquin_cli.2");
  for (const char* refuse : {"a/b/c", "a b/c", "a/ b c", "/depot", "proprio/", "proprio", "", "a/b\nc"}) {
    EXPECT_EQ(depot_valide(refuse), "") << refuse;
  }
}

TEST(EmpreinteOk, FormesDeLEmpreinteAttendue) {
  const std::string contenu = "contenu";
  const std::string juste = support::sha256_hexa(contenu);
  std::string majuscules = juste;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : majuscules) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(empreinte_ok(contenu, "  " + majuscules + " \n"));
  // 63 digits, 65 digits and a "g" in the last place: a digest that is not exactly 64 hexadecimal
  // digits never matches, even when its beginning is right.
  EXPECT_FALSE(empreinte_ok(contenu, juste.substr(0, 63)));
  EXPECT_FALSE(empreinte_ok(contenu, juste + "0"));
  EXPECT_FALSE(empreinte_ok(contenu, juste.substr(0, 63) + "g"));
  EXPECT_FALSE(empreinte_ok(contenu + "!", juste));
}

TEST(AssetUtilisable, AdresseEtEmpreinte) {
  EXPECT_TRUE(asset_utilisable({{"url", "https://h/a.tar.gz"}, {"sha256", " " + EMPREINTE + " "}}));
  // The download policy takes plain HTTP to the loopback; an asset does not.
  EXPECT_FALSE(asset_utilisable({{"url", "http://127.0.0.1/a.tar.gz"}, {"sha256", EMPREINTE}}));
  EXPECT_FALSE(asset_utilisable({{"url", "ftp://h/a"}, {"sha256", EMPREINTE}}));
  // Dropping one character leaves 63 digits. The next two cases, a missing digest and a bare
  // string in place of an object, must give false without throwing.
  EXPECT_FALSE(asset_utilisable({{"url", "https://h/a"}, {"sha256", EMPREINTE.substr(1)}}));
  EXPECT_FALSE(asset_utilisable({{"url", "https://h/a"}}));
  EXPECT_FALSE(asset_utilisable("https://h/a"));
}

// The asset is looked up at cli, then assets, then the target. A manifest is outside data, so a
// wrong type at any of these levels gives std::nullopt, as a missing target does: a string for
// "cli", an array for "assets", an array as the root.
TEST(Choisir, StructureDuManifeste) {
  const Manifeste asset = {{"url", "https://h/a.tar.gz"}, {"sha256", EMPREINTE}};
  const Manifeste bon = {{"cli", {{"assets", {{"linux-x64", asset}}}}}};
  EXPECT_EQ(choisir(bon, "linux-x64"), asset);
  EXPECT_EQ(choisir(bon, "darwin-arm64"), std::nullopt);
  EXPECT_EQ(choisir({{"cli", "x"}}, "linux-x64"), std::nullopt);
  EXPECT_EQ(choisir({{"cli", {{"assets", Manifeste::array({asset})}}}}, "linux-x64"), std::nullopt);
  EXPECT_EQ(choisir(Manifeste::array(), "linux-x64"), std::nullopt);
}

TEST(Versions, PublieeEtComparaison) {
  // The version under "cli" wins over the top one; blanks and every leading "v" go, so " vv2.1.0 "
  // gives "2.1.0". When it is blank or "cli" is not an object, the top version is used.
  EXPECT_EQ(version_manifeste({{"version", "v1.0"}, {"cli", {{"version", " vv2.1.0 "}}}}), "2.1.0");
  EXPECT_EQ(version_manifeste({{"version", " v1.0 "}, {"cli", {{"version", "  "}}}}), "1.0");
  EXPECT_EQ(version_manifeste({{"version", "1.0"}, {"cli", "x"}}), "1.0");
  EXPECT_EQ(version_manifeste(Manifeste::object()), "");
  struct Cas {
    const char* publiee;
    const char* propre;
    bool plus_recente;
  };
  // Parts compare as numbers: 10 is above 9, where text order would put "1.9.9" after "1.10.0".
  // When the common parts are equal, the longer version is the newer, so "1.2.0" beats "1.2" but
  // not the reverse. An empty published version is never newer, while any real one beats an empty
  // own version.
  for (const Cas& c : std::vector<Cas>{{"1.10.0", "1.9.9", true},
                                       {"1.2.0", "1.2", true},
                                       {"1.2", "1.2.0", false},
                                       {"v2.0", "2.0", false},
                                       {"2.0", "v2.0", false},
                                       {"2.0-rc1", "2.0", false},
                                       {"2.1rc1", "2.0", true},
                                       {"", "0.0.1", false},
                                       {"", "", false},
                                       {"0.3.1", "", true},
                                       {"x.1", "0.1", false}}) {
    EXPECT_EQ(plus_recente(c.publiee, c.propre), c.plus_recente) << c.publiee << " / " << c.propre;
  }
}

TEST(AssemblerManifeste, NouveauEtMisAJour) {
  const VariableTemporaire hote("VELQUIN_GITHUB_HOST", std::nullopt);
  // plan9-x64 is no target that cible gives, and the manifest expected below leaves it out. The
  // third field of each package does not appear there either.
  const std::map<std::string, Paquet> assets = {
      {"linux-x64", {"velquin-1.2.0-linux-x64.tar.gz", EMPREINTE, "/x"}},
      {"plan9-x64", {"velquin-1.2.0-plan9-x64.tar.gz", EMPREINTE, "/y"}},
  };
  const Manifeste nouveau = assembler_manifeste("1.2.0", assets, "proprio/depot", std::nullopt);
  // The address is built from the host, the repository, the tag and the file name; the tag is the
  // version with a "v" in front, v1.2.0, while the file name has none.
  EXPECT_EQ(nouveau.dump(), Manifeste({{"name", "velquin"},
                                       {"version", "1.2.0"},
                                       {"cli",
                                        {{"command", "velquin"},
                                         {"version", "1.2.0"},
                                         {"github_repo", "proprio/depot"},
                                         {"assets",
                                          {{"linux-x64",
                                            {{"url",
                                              "https://github.com/proprio/depot/releases/download/v1.2.0/"
                                              "velquin-1.2.0-linux-x64.tar.gz"},
                                             {"sha256", EMPREINTE},
                                             {"name", "velquin-1.2.0-linux-x64.tar.gz"}}}}}}}})
                                .dump());
  // Without a repository the addresses stay empty; the other fields of the previous one pass.
  const Manifeste sans_depot =
      assembler_manifeste("1.2.0", assets, "pas un dépôt", Manifeste{{"notes", "x"}});
  EXPECT_EQ(sans_depot["notes"], "x");
  EXPECT_EQ(sans_depot["cli"]["github_repo"], "");
  EXPECT_EQ(sans_depot["cli"]["assets"]["linux-x64"]["url"], "");
  // No asset given: the previous assets and repository are kept, the version moves.
  Manifeste precedent = nouveau;
  // A name other than the default shows that the previous manifest's value is kept and not reset
  // to "velquin".
  precedent["name"] = "autre";
  const Manifeste garde = assembler_manifeste("1.3.0", {}, "", precedent);
  EXPECT_EQ(garde["name"], "autre");
  EXPECT_EQ(garde["version"], "1.3.0");
  EXPECT_EQ(garde["cli"]["version"], "1.3.0");
  EXPECT_EQ(garde["cli"]["github_repo"], "proprio/depot");
  // The kept assets are unchanged, so their addresses still name v1.2.0 while the version reads
  // 1.3.0.
  EXPECT_EQ(garde["cli"]["assets"], nouveau["cli"]["assets"]);
}

// The order matters: the digest is checked before the archive is opened and before anything is
// written. The old program must still be there, alone in its folder, so a temporary file left
// beside it would fail the count.
TEST(Appliquer, EmpreinteRefuseeAvantToutEcrit) {
  const tests::DossierTemporaire dossier;
  const auto destination = dossier.chemin() / "bin" / "velquin";
  tests::ecrire(destination, "ancien");
  // Not even an archive: a check made after opening it would say so instead.
  EXPECT_EQ(message_d_echec([&] { appliquer("pas une archive", EMPREINTE, destination); }),
            INTEGRITE_REFUSEE);
  EXPECT_EQ(tests::lire(destination), "ancien");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(destination.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace velquin::livraison
