#include "velquin/filesystem/operations/chercher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "commun/aides_tests.hpp"

namespace velquin::filesystem::operations {
namespace {

namespace fs = std::filesystem;
using support::Json;

using tests::ecrire;

// Matches as "file:line", sorted: the walk's order is its own.
std::vector<std::string> lieux(const Json& resultat, const fs::path& base) {
  std::vector<std::string> liste;
  for (const Json& match : resultat["matches"]) {
    liste.push_back(fs::path(match["path"].get<std::string>()).lexically_relative(base).string() + ":" +
                    std::to_string(match["line"].get<int>()));
  }
  std::sort(liste.begin(), liste.end());
  return liste;
}

class Chercher : public ::testing::Test {
 protected:
  void SetUp() override {
    ecrire(base_ / "notes.txt", "un\nRien à faire\r\ntodo: écrire\rTODO fini\n");
    ecrire(base_ / "src/main.c",
           "int a;\f// todo\vint b;\xc2\x85"
           "fin\n");
    ecrire(base_ / "src/lisez-moi",
           "Été\n\xe2\x84\xaa"
           "elvin\nab\xff"
           "cd\n");  // Kelvin sign
    ecrire(base_ / "donnees.bin", std::string("todo\0", 5));
    ecrire(base_ / "image.png", std::string("todo\n\0", 6));
    ecrire(base_ / ".cache/todo.txt", "todo");
    ecrire(base_ / "node_modules/m.js", "todo");
  }

  tests::DossierTemporaire temp_;
  fs::path base_ = fs::canonical(temp_.chemin());
};

TEST_F(Chercher, LignesTrouvees) {
  using Liste = std::vector<std::string>;
  const struct {
    const char* motif;
    OptionsGrep options;
    Liste attendus;
  } cas[] = {
      // Case rules: Unicode lower case on both sides, exact otherwise
      {"TODO", {}, {"notes.txt:3", "notes.txt:4", "src/main.c:2"}},
      {"TODO", {.ignore_case = false}, {"notes.txt:4"}},
      {"ÉTÉ", {}, {"src/lisez-moi:1"}},
      {"kelvin", {}, {"src/lisez-moi:2"}},
      // Lines as the shared splitter cuts them: no match across a line end, invalid bytes as U+FFFD
      {"int b", {}, {"src/main.c:3"}},
      {"todo\vint", {}, {}},
      {"b\xef\xbf\xbd"
       "c",
       {},
       {"src/lisez-moi:3"}},
      // Extension filter
      {"todo", {.extensions = "c"}, {"src/main.c:2"}},
      {"todo", {.extensions = Json::array({"txt", "md"})}, {"notes.txt:3", "notes.txt:4"}},
      // Regular expressions, line by line
      {"^int", {.regex = true}, {"src/main.c:1", "src/main.c:3"}},
      {"^FIN$", {.regex = true}, {"src/main.c:4"}},
      {"^FIN$", {.regex = true, .ignore_case = false}, {}},
      {"t.d.", {}, {}},
  };
  for (const auto& [motif, options, attendus] : cas) {
    const Json resultat = grep_paths(".", motif, options, base_);
    EXPECT_EQ(lieux(resultat, base_), attendus) << motif;
    EXPECT_EQ(resultat["count"], attendus.size()) << motif;
    EXPECT_FALSE(resultat["truncated"]) << motif;
  }
}

TEST_F(Chercher, ContexteDecoupeAuxBordsDuFichier) {
  const auto contexte = [](std::initializer_list<std::pair<int, const char*>> lignes) {
    Json liste = Json::array();
    for (const auto& [numero, texte] : lignes) liste.push_back({{"line", numero}, {"text", texte}});
    return liste;
  };
  const Json attendu = {
      {"root", base_.string()},
      {"pattern", "todo"},
      {"count", 2},
      {"truncated", false},
      {"matches",
       {{{"path", (base_ / "notes.txt").string()},
         {"line", 3},
         {"context", contexte({{1, "un"}, {2, "Rien à faire"}, {3, "todo: écrire"}, {4, "TODO fini"}})}},
        {{"path", (base_ / "notes.txt").string()},
         {"line", 4},
         {"context", contexte({{2, "Rien à faire"}, {3, "todo: écrire"}, {4, "TODO fini"}})}}}}};
  EXPECT_EQ(grep_paths("", "todo", {.extensions = "txt"}, base_), attendu);

  const Json seule = grep_paths(".", "faire", {.context_lines = 0}, base_);
  EXPECT_EQ(seule["matches"][0]["context"], contexte({{2, "Rien à faire"}}));
}

TEST_F(Chercher, ArretAuMaximum) {
  const struct {
    long maximum;
    std::size_t nombre;
    bool tronque;
  } cas[] = {{2, 2, true}, {3, 3, true}, {4, 3, false}};
  for (const auto& [maximum, nombre, tronque] : cas) {
    const Json resultat = grep_paths(".", "todo", {.max_results = maximum}, base_);
    EXPECT_EQ(resultat["matches"].size(), nombre) << maximum;
    EXPECT_EQ(resultat["count"], nombre) << maximum;
    EXPECT_EQ(resultat["truncated"], tronque) << maximum;
  }
}

TEST_F(Chercher, Erreurs) {
  EXPECT_EQ(grep_paths(".", "", {}, base_), Json({{"error", "pattern requis"}}));
  EXPECT_EQ(grep_paths("absent", "x", {}, base_),
            Json({{"error", "racine introuvable: " + (base_ / "absent").string()}}));
  const std::string erreur = grep_paths(".", "(a", {.regex = true}, base_)["error"];
  EXPECT_EQ(erreur.rfind("regex invalide: missing closing parenthesis", 0), 0u) << erreur;
  EXPECT_EQ(grep_paths(".", "(a", {}, base_)["count"], 0);  // a plain text is not compiled
}

}  // namespace
}  // namespace velquin::filesystem::operations
