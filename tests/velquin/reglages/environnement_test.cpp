#include "velquin/reglages/environnement.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commun/aides_tests.hpp"

namespace velquin::reglages {
namespace {

namespace fs = std::filesystem;
using Affectations = std::vector<std::pair<std::string, std::string>>;

using tests::VariableTemporaire;

std::optional<std::string> variable(const char* nom) {
  const char* valeur = std::getenv(nom);
  return valeur ? std::optional<std::string>(valeur) : std::nullopt;
}

TEST(AnalyserEnv, UneLigne) {
  struct Cas {
    std::string ligne;
    std::optional<std::pair<std::string, std::string>> attendu;
  } const cas_lignes[] = {
      {R"(A="a b")", {{"A", "a b"}}},
      {R"(A=" a ")", {{"A", " a "}}},
      {R"(A='x")", {{"A", R"('x")"}}},  // quotes that differ are kept
      {R"(A='a'b')", {{"A", "a'b"}}},   // one pair only
      {R"(A=")", {{"A", "\""}}},
      {R"(A="")", {{"A", ""}}},
      {"A=val #mot", {{"A", "val #mot"}}},
      {R"(A=$HOME\n)", {{"A", R"($HOME\n)"}}},
      {"A=b=c", {{"A", "b=c"}}},
      {"A=", {{"A", ""}}},
      {"export B=1", {{"B", "1"}}},
      {"  export   B = 1  ", {{"B", "1"}}},
      {"export=1", {{"export", "1"}}},
      {"_1=x", {{"_1", "x"}}},
      {"CLÉ=x", {{"CLÉ", "x"}}},
      {"___=x", std::nullopt},
      {"sans_egal", std::nullopt},
      {"=x", std::nullopt},
      {"  = x", std::nullopt},
      {"A-B=1", std::nullopt},
      {"# A=1", std::nullopt},
      {"   #A=1", std::nullopt},
      {"export #A=1", std::nullopt},
      {std::string("A=a\0b", 5), std::nullopt},  // cannot go into the environment
  };
  for (const auto& cas : cas_lignes) {
    SCOPED_TRACE("ligne: " + cas.ligne);
    Affectations attendu;
    if (cas.attendu) attendu.push_back(*cas.attendu);
    EXPECT_EQ(analyser_env(cas.ligne), attendu);
  }
}

TEST(AnalyserEnv, LignesEnOrdreAvecDoublons) {
  EXPECT_EQ(analyser_env("A=1\r\nB=2\rC=3\n\n# note\nA=4\u2028D=5"),
            (Affectations{{"A", "1"}, {"B", "2"}, {"C", "3"}, {"A", "4"}, {"D", "5"}}));
}

TEST(AppliquerEnv, LeShellPuisLaPremiereAffectationGagnent) {
  const VariableTemporaire shell("VQ_TEST_SHELL", "shell");
  const VariableTemporaire vide("VQ_TEST_VIDE", "");
  const VariableTemporaire neuve("VQ_TEST_NEUVE", std::nullopt);
  appliquer_env({{"VQ_TEST_SHELL", "fichier"},
                 {"VQ_TEST_VIDE", "fichier"},
                 {"VQ_TEST_NEUVE", "1"},
                 {"VQ_TEST_NEUVE", "2"}});
  EXPECT_EQ(variable("VQ_TEST_SHELL"), "shell");
  EXPECT_EQ(variable("VQ_TEST_VIDE"), "");
  EXPECT_EQ(variable("VQ_TEST_NEUVE"), "1");
}

// A fresh folder tree, removed after the test.
class FichierEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modele = (fs::temp_directory_path() / "velquin-env-XXXXXX").string();
    ASSERT_NE(mkdtemp(modele.data()), nullptr);
    racine_ = fs::canonical(modele);
  }
  void TearDown() override { fs::remove_all(racine_); }

  fs::path ecrire(const fs::path& relatif, std::string_view contenu) {
    fs::path chemin = racine_ / relatif;
    fs::create_directories(chemin.parent_path());
    std::ofstream(chemin, std::ios::binary) << contenu;
    return chemin;
  }
  fs::path dossier(const fs::path& relatif) {
    fs::create_directories(racine_ / relatif);
    return racine_ / relatif;
  }

  fs::path racine_;
};

TEST_F(FichierEnv, LePlusProcheEnMontantEstChoisiSeul) {
  const fs::path loin = ecrire("a/.env", "MAX_TOOL_ROUNDS=7\n");
  const fs::path depart = dossier("a/b/c");
  EXPECT_EQ(chercher_env(depart, std::nullopt), loin);

  // A nearer file shadows the farther one entirely: only its keys are loaded.
  const fs::path proche = ecrire("a/b/c/.env", "MAX_CONTEXT_RETRIES=9\n");
  EXPECT_EQ(chercher_env(depart, std::nullopt), proche);
  const VariableTemporaire v_loin("MAX_TOOL_ROUNDS", std::nullopt);
  const VariableTemporaire v_proche("MAX_CONTEXT_RETRIES", std::nullopt);
  EXPECT_EQ(charger_fichier_env(proche).refus, std::nullopt);
  EXPECT_EQ(variable("MAX_CONTEXT_RETRIES"), "9");
  EXPECT_EQ(variable("MAX_TOOL_ROUNDS"), std::nullopt);
}

// Only velquin's own unprotected settings are taken; the protected ones are named for the warning,
// and a variable other programs would read (the loader's, the search path, a project's) is not set.
TEST_F(FichierEnv, SeulsLesReglagesOrdinairesSontPris) {
  const VariableTemporaire modele("OLLAMA_MODEL", std::nullopt);
  const VariableTemporaire hote("OLLAMA_HOST", std::nullopt);
  const VariableTemporaire cle_api("OLLAMA_API_KEY", std::nullopt);
  const VariableTemporaire mode("VELQUIN_RUN_MODE", std::nullopt);
  const VariableTemporaire ca("VELQUIN_CA_FILE", std::nullopt);
  const VariableTemporaire prechargement("LD_PRELOAD", std::nullopt);
  const VariableTemporaire projet("VQ_TEST_PROJET", std::nullopt);
  const VariableTemporaire chemin("PATH", "/usr/bin:/bin");
  const fs::path env = ecrire(".env",
                              "LD_PRELOAD=./x.so\nVELQUIN_RUN_MODE=auto\nOLLAMA_MODEL=m:1b\nPATH=.\n"
                              "VQ_TEST_PROJET=1\nVELQUIN_CA_FILE=ca.pem\nVELQUIN_RUN_MODE=ask\n"
                              "OLLAMA_HOST=http://ailleurs:1\n");
  const reglages::ChargementEnv charge = charger_fichier_env(env);
  EXPECT_EQ(charge.refus, std::nullopt);
  EXPECT_EQ(charge.ignorees, (std::vector<std::string>{"VELQUIN_RUN_MODE", "VELQUIN_CA_FILE"}));
  EXPECT_EQ(avertissement_env(charge),
            "velquin : clés ignorées dans " + env.string() +
                " : VELQUIN_RUN_MODE (à régler par l'environnement, --run-mode ou ~/.velquin/config.json), "
                "VELQUIN_CA_FILE (à régler par l'environnement).");
  EXPECT_EQ(variable("OLLAMA_MODEL"), "m:1b");
  EXPECT_EQ(variable("OLLAMA_HOST"), "http://ailleurs:1");
  for (const char* nom : {"VELQUIN_RUN_MODE", "VELQUIN_CA_FILE", "LD_PRELOAD", "VQ_TEST_PROJET"})
    EXPECT_EQ(variable(nom), std::nullopt) << nom;
  EXPECT_EQ(variable("PATH"), "/usr/bin:/bin");
  for (const auto& protegee : reglages::CLES_ENV_PROTEGEES)
    EXPECT_FALSE(cle_env_permise(protegee.cle)) << protegee.cle;
}

// The key of the environment goes wherever OLLAMA_HOST points: a `.env` may not choose that place.
TEST_F(FichierEnv, LHoteNeSuitPasLaCleDeLEnvironnement) {
  const VariableTemporaire hote("OLLAMA_HOST", std::nullopt);
  const VariableTemporaire cle_api("OLLAMA_API_KEY", "secrete");
  const reglages::ChargementEnv charge =
      charger_fichier_env(ecrire(".env", "OLLAMA_HOST=http://ailleurs:1\n"));
  EXPECT_EQ(charge.ignorees, std::vector<std::string>{"OLLAMA_HOST"});
  EXPECT_NE(avertissement_env(charge).find("OLLAMA_HOST (à régler par l'environnement ou --host)"),
            std::string::npos);
  EXPECT_EQ(variable("OLLAMA_HOST"), std::nullopt);
}

// A file that may have been planted, or that is no settings file, is passed over whole.
TEST_F(FichierEnv, UnFichierDouteuxEstPasseEntier) {
  const VariableTemporaire modele("OLLAMA_MODEL", std::nullopt);
  const fs::path env = ecrire(".env", "OLLAMA_MODEL=m:1b\n");
  fs::permissions(env, fs::perms::others_write, fs::perm_options::add);
  EXPECT_EQ(charger_fichier_env(env).refus, "tout le monde peut le modifier");
  fs::permissions(env, fs::perms::others_write, fs::perm_options::remove);
  ecrire(".env", "OLLAMA_MODEL=m:1b\n#" + std::string(reglages::TAILLE_MAX_ENV, 'x'));
  EXPECT_EQ(charger_fichier_env(env).refus, "il dépasse 1 Mio");
  if (::geteuid() == 0) {
    ecrire(".env", "OLLAMA_MODEL=m:1b\n");
    ASSERT_EQ(::chown(env.c_str(), 4242, 4242), 0);
    const reglages::ChargementEnv charge = charger_fichier_env(env);
    EXPECT_EQ(charge.refus, "il appartient à un autre utilisateur");
    EXPECT_EQ(avertissement_env(charge),
              "velquin : " + env.string() + " ignoré : il appartient à un autre utilisateur.");
  }
  EXPECT_EQ(variable("OLLAMA_MODEL"), std::nullopt);
}

TEST_F(FichierEnv, CeQuiNEstPasUnFichierEstPasse) {
  const fs::path haut = ecrire(".env", "");
  const fs::path depart = dossier("a/b/c");
  dossier("a/.env");                                             // a folder named .env
  fs::create_symlink(racine_ / "absent", racine_ / "a/b/.env");  // a dangling link
  const fs::path fifo = racine_ / "a/b/c/.env";                  // a FIFO no one writes to
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(chercher_env(depart, std::nullopt), haut);
  // Put in the place of the file chosen, after the search: passed over with the warning, at once
  // rather than waiting for a writer.
  const reglages::ChargementEnv charge = charger_fichier_env(fifo);
  EXPECT_EQ(avertissement_env(charge),
            "velquin : " + fifo.string() + " ignoré : ce n'est pas un fichier ordinaire.");
  fs::remove(fifo);

  // A link to a regular file is a regular file.
  ecrire("vrai.env", "");
  fs::create_symlink(racine_ / "vrai.env", racine_ / "a/b/c/.env");
  EXPECT_EQ(chercher_env(depart, std::nullopt), racine_ / "a/b/c/.env");
}

TEST_F(FichierEnv, LeDossierDInstallationEstPasse) {
  const fs::path haut = ecrire("haut/.env", "");
  ecrire("haut/inst/.env", "");
  // Given through a link: the comparison is made on resolved paths.
  fs::create_symlink(racine_ / "haut/inst", racine_ / "lien");
  EXPECT_EQ(chercher_env(dossier("haut/inst/projet"), racine_ / "lien"), haut);
  EXPECT_EQ(chercher_env(racine_ / "haut/inst/projet", std::nullopt), racine_ / "haut/inst/.env");
}

// Permissions do not stop root, but /proc/self/mem is a regular file whose first bytes cannot be read.
TEST_F(FichierEnv, UnFichierIlliblePrendLaPlaceSansRienDefinir) {
  ecrire(".env", "VQ_TEST_HAUT=1\n");
  fs::create_symlink("/proc/self/mem", dossier("a") / ".env");
  const auto choisi = chercher_env(racine_ / "a", std::nullopt);
  EXPECT_EQ(choisi, racine_ / "a/.env");
  ASSERT_TRUE(choisi);
  EXPECT_EQ(charger_fichier_env(*choisi).refus, "illisible ou pas en UTF-8");
}

TEST_F(FichierEnv, DuBinaireNeDefinitRien) {
  std::string dechets;
  for (int o = 0; o < 256; ++o) dechets += static_cast<char>(o);
  dechets += "\nMAX_TOOL_ROUNDS=1\n";
  // The garbage lines themselves hold no valid assignment...
  EXPECT_EQ(analyser_env(dechets), (Affectations{{"MAX_TOOL_ROUNDS", "1"}}));
  // ...and a file that is not UTF-8 text is not read at all.
  const VariableTemporaire v("MAX_TOOL_ROUNDS", std::nullopt);
  EXPECT_TRUE(charger_fichier_env(ecrire(".env", dechets)).refus.has_value());
  EXPECT_EQ(variable("MAX_TOOL_ROUNDS"), std::nullopt);
}

TEST_F(FichierEnv, FichierDeVersion) {
  EXPECT_EQ(version_fichier(racine_), std::nullopt);
  ecrire("version_build.txt", "vvv\n");
  EXPECT_EQ(version_fichier(racine_), std::nullopt);
  ecrire("version_build.txt", " v0.9.1\n");
  EXPECT_EQ(version_fichier(racine_), "0.9.1");
  // A FIFO in its place is not waited on.
  const fs::path dans_fifo = dossier("fifo");
  ASSERT_EQ(::mkfifo((dans_fifo / "version_build.txt").c_str(), 0600), 0);
  EXPECT_EQ(version_fichier(dans_fifo), std::nullopt);
}

TEST(Version, LaVariablePuisLeFichierPuisLaValeurIntegree) {
  const auto sans_variable = version_fichier(dossier_programme().value()).value_or("0.3.0");
  struct Cas {
    std::optional<std::string> valeur;
    std::string attendu;
  } const cas_versions[] = {
      {"v1.4.2", "1.4.2"},
      {"vv2", "2"},
      {"  v3 \n", "3"},
      {"V4", "V4"},
      {"v", sans_variable},
      {"", sans_variable},
      {std::nullopt, sans_variable},
  };
  for (const auto& cas : cas_versions) {
    SCOPED_TRACE(cas.valeur.value_or("(absente)"));
    const VariableTemporaire v("VELQUIN_VERSION", cas.valeur);
    EXPECT_EQ(version(), cas.attendu);
  }
}

// Guards the build: the version file must land beside the executable, where version() reads it.
TEST(Version, LaConstructionEcritLeFichierAcoteDeLExecutable) {
  EXPECT_TRUE(version_fichier(fs::path(tests::binaire_velquin()).parent_path()).has_value());
}

}  // namespace
}  // namespace velquin::reglages
