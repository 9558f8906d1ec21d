/*
 * Checks the functions that draw facts from a tool's name, arguments or result text: throwaway
 * file names, error results, the path written, missing dependencies, install commands and short
 * error excerpts. They work on plain strings or Json, without an agent or a disk.
 */
#include "velquin/agent/resultats.hpp"

#include <gtest/gtest.h>

namespace velquin::agent {
namespace {

using support::Json;

TEST(Resultats, NomsDeFichiersJetables) {
  // The marker must be a separate word of the file name, in either case.
  for (const char* nom : {"tmp_extract.sh", "data.tmp", "helper.sh", "run_helper.js", "TEMP-notes.txt",
                          "a/b/outil-x.py", "jetable.txt", "scratch.py", "x-scratch"}) {
    EXPECT_TRUE(fichier_helper(nom)) << nom;
  }
  // A marker inside a longer word, as in template or contemp, does not count, nor does a directory
  // called tmp.
  for (const char* nom :
       {"template.js", "helpers.sh", "src/main.py", "tmp/main.py", "contemp.py", "data.tmp.bak.gz"}) {
    EXPECT_FALSE(fichier_helper(nom)) << nom;
  }
}

TEST(Resultats, TestsSurLeTexte) {
  // An error is a JSON object with an error key; after an exit_code line the text is no longer
  // such an object.
  EXPECT_FALSE(outil_en_erreur("exit_code: 1\n{\"error\": \"x\"}"));
  EXPECT_TRUE(outil_en_erreur(R"({"error": "hors du workspace", "path": "../x"})"));
  EXPECT_FALSE(outil_en_erreur("pas du json"));
  EXPECT_FALSE(outil_en_erreur(R"(["error"])"));

  EXPECT_EQ(chemin_resultat(R"({"written": "a.py", "bytes": 3})"), "a.py");
  EXPECT_EQ(chemin_resultat(R"({"path": "", "edited": "b.py"})"), "b.py");
  EXPECT_EQ(chemin_resultat(R"({"error": "non", "path": "c.py"})"), "");
  // A null error counts as no error, so the path is still returned.
  EXPECT_EQ(chemin_resultat(R"({"error": null, "path": "c.py"})"), "c.py");

  EXPECT_TRUE(ecriture_nouvelle(R"({"written": "a", "created": true, "replaced": false})"));
  EXPECT_FALSE(ecriture_nouvelle(R"({"written": "a", "created": false, "replaced": true})"));

  EXPECT_TRUE(dependance_manquante("exit_code: 127\n{}"));
  EXPECT_TRUE(dependance_manquante(R"({"output": "ModuleNotFoundError: No module named 'yaml'"})"));
  EXPECT_TRUE(dependance_manquante("Error: Cannot find module 'lodash'"));
  EXPECT_TRUE(dependance_manquante("E: package libfoo not found"));
  EXPECT_FALSE(dependance_manquante("exit_code: 1\n{\"output\": \"assert failed\"}"));
  EXPECT_FALSE(dependance_manquante(""));

  EXPECT_TRUE(commande_install(Json{{"command", "npm install lodash"}}));
  EXPECT_TRUE(commande_install(Json{{"cmd", "python3.12 -m pip install requests"}}));
  EXPECT_TRUE(commande_install(Json{{"command", "sudo apt-get -y install jq"}}));
  EXPECT_FALSE(commande_install(Json{{"command", "pip list"}}));
  EXPECT_FALSE(commande_install(Json::array({"npm install x"})));
}

TEST(Resultats, ExtraitsDErreur) {
  const std::string texte =
      std::string(30, 'a') + "\nError: la chose a échoué\n" + std::string(100, 'b') + " failed";
  const auto extraits = extraits_erreur(texte);
  ASSERT_EQ(extraits.size(), 2u);
  // The window takes 20 characters before the word and 60 after it: 19 a's and a newline, then 19
  // characters, a newline and 40 b's. Newlines become spaces, and é counts as one.
  EXPECT_EQ(extraits[0], std::string(19, 'a') + " Error: la chose a échoué " + std::string(40, 'b'));
  EXPECT_EQ(extraits[1], std::string(19, 'b') + " failed");
  EXPECT_EQ(extraits_erreur("error error error", 3).size(), 1u);  // the same window three times
  EXPECT_EQ(extraits_erreur("ok", 3).size(), 0u);
  EXPECT_EQ(extraits_erreur(texte, 1).size(), 1u);
}

}  // namespace
}  // namespace velquin::agent
