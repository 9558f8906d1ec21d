/*
 * Runs the agent's file tools on real temporary folders and checks both the JSON they return and
 * what is left on disk. Each disk test builds an Espace, plants files or links in it, then calls a
 * tool by name, either raw when the exact text matters or through appeler when a few fields are
 * enough. The cases cover paths leading outside, malformed arguments, size limits, the declared
 * tool schemas and the shortening of paths in results.
 */
#include "velquin/agent/outils/adaptateurs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commun/aides_tests.hpp"

namespace velquin::agent::outils {
namespace {

namespace fs = std::filesystem;
using support::Json;

// Members are initialised in declaration order, so temp must stay above outils, whose construction
// uses its path. The second folder lies outside the workspace and serves as the target for
// escapes.
struct Espace {
  tests::DossierTemporaire temp;
  tests::DossierTemporaire dehors;
  modele::Tools outils;

  explicit Espace(bool read_only = false)
      : outils(agent::outils::filesystem_tools(temp.chemin(), read_only, {false, true, std::nullopt})) {}
  fs::path ws() const { return temp.chemin(); }
  // Only for tools whose whole reply is JSON; the reply of "run" starts with a plain exit_code
  // line and would not parse. A reply that fails to parse marks the test as failed but yields a
  // null value, because a fatal ASSERT cannot be used in a function that returns something.
  Json appeler(const std::string& nom, const Json& arguments) const {
    const auto texte = outils.run(nom, arguments);
    auto json = support::lire_json(texte);
    EXPECT_TRUE(json.has_value()) << texte;
    return json.value_or(Json());
  }
};

// The text is compared whole, so key order and spacing count. The final newline of the file does
// not add a fourth line: total_lines is 3 and the content ends at "3|}".
TEST(OutilsFichiers, ExempleDeLectureALaLettre) {
  Espace espace;
  tests::ecrire(espace.ws() / "src/main.c", "int main() {\n  return 0;\n}\n");
  EXPECT_EQ(espace.outils.run("read", Json{{"path", "src/main.c"}}),
            R"({"path": "src/main.c", "start_line": 1, "end_line": 3, "total_lines": 3, )"
            R"("content": "1|int main() {\n2|  return 0;\n3|}", "has_more": false})");
}

TEST(OutilsFichiers, RefusHorsDuWorkspace) {
  Espace espace;
  tests::ecrire(espace.dehors.chemin() / "secret.txt", "x");
  fs::create_directory_symlink(espace.dehors.chemin(), espace.ws() / "lien");
  const std::string absolu = (espace.dehors.chemin() / "secret.txt").string();
  for (const auto& [outil, cle, chemin] :
       std::initializer_list<std::tuple<const char*, const char*, std::string>>{
           {"read", "path", "../outside.txt"},
           {"read", "path", absolu},
           {"read", "path", "lien/secret.txt"},
           {"write", "path", "lien/nouveau.txt"},
           {"ls", "where", ".."},
           {"tree", "where", "lien"},
           {"grep", "where", "../"},
       }) {
    Json arguments{{cle, chemin}};
    // write and grep get their second argument here so that the path is the only thing left to
    // refuse.
    if (std::string(outil) == "write") arguments["content"] = "x";
    if (std::string(outil) == "grep") arguments["pattern"] = "x";
    // The path comes back exactly as it was sent, neither resolved nor made absolute.
    EXPECT_EQ(espace.outils.run(outil, arguments),
              support::ecrire_json(Json{{"error", "hors du workspace"}, {"path", chemin}}))
        << outil << " " << chemin;
  }
  // The error text alone would not prove that nothing was written through the link, so the disk is
  // checked too.
  EXPECT_FALSE(fs::exists(espace.dehors.chemin() / "nouveau.txt"));
}

// Links that lead out, dangling or not: nothing outside is created, read or changed, whatever tool
// meets them; listings may still name them.
TEST(OutilsFichiers, LiensSortantsNiLusNiEcrits) {
  Espace espace;
  const fs::path dehors = espace.dehors.chemin();
  tests::ecrire(dehors / "secret.txt", "ligne secrete\n");
  fs::create_symlink(dehors / "secret.txt", espace.ws() / "notes.txt");
  // The target does not exist, so a test for existence that follows links reports nothing here,
  // while opening the link for creation would make the file outside.
  fs::create_symlink(dehors / "absent.txt", espace.ws() / "lien");
  fs::create_symlink(dehors / "nouveau", espace.ws() / "dossier_pendant");
  // The relative target is resolved from the workspace, giving a chain of two links: lien_de_lien
  // to lien, then to absent.txt outside. Looking at the first hop only would show a harmless
  // target inside.
  fs::create_symlink("lien", espace.ws() / "lien_de_lien");
  const Json hors = "hors du workspace";
  for (const auto& [outil, arguments] : std::initializer_list<std::pair<const char*, Json>>{
           {"write", {{"path", "lien"}, {"content", "x"}}},
           {"write", {{"path", "lien_de_lien"}, {"content", "x"}}},
           {"write", {{"path", "dossier_pendant/f.txt"}, {"content", "x"}}},
           {"write", {{"path", "notes.txt"}, {"content", "x"}}},
           {"edit", {{"path", "notes.txt"}, {"old", "ligne"}, {"new", "x"}}},
           {"read", {{"path", "notes.txt"}}},
           {"mkdir", {{"path", "dossier_pendant"}}},
           {"mkdir", {{"path", "dossier_pendant/sous"}}},
       }) {
    EXPECT_EQ(espace.appeler(outil, arguments)["error"], hors) << outil << " " << arguments.dump();
  }
  // The word stands only in secret.txt, reachable through notes.txt, so any match would mean that
  // the link had been followed.
  const Json grep = espace.appeler("grep", {{"pattern", "secrete"}});
  EXPECT_EQ(grep["count"], 0) << grep.dump();
  EXPECT_EQ(espace.appeler("search", {{"query", "secrete"}})["count"], 0);
  const Json liste = espace.appeler("ls", {{"where", "."}});
  EXPECT_NE(liste.dump().find("notes.txt"), std::string::npos);  // named, not read
  EXPECT_EQ(tests::lire(dehors / "secret.txt"), "ligne secrete\n");
  EXPECT_FALSE(fs::exists(dehors / "absent.txt"));
  EXPECT_FALSE(fs::exists(dehors / "nouveau"));
}

TEST(OutilsFichiers, ArbreLectureEcritureEtChemins) {
  Espace espace;
  tests::ecrire(espace.ws() / "a/b.txt", "b\n");
  // An empty folder and a depth that is not a number do not make the call fail: the root is listed
  // as ".". A tree this small carries no "indice" key, which appears when the listing is cut.
  const Json arbre = espace.appeler("tree", Json{{"where", ""}, {"max_depth", "profond"}});
  EXPECT_EQ(arbre["root"], ".");
  EXPECT_FALSE(arbre.contains("indice"));
  EXPECT_EQ(espace.appeler("ls", Json::object())["path"], ".");

  std::string lignes;
  for (int i = 1; i <= 500; ++i) lignes += std::to_string(i) + "\n";
  tests::ecrire(espace.ws() / "long.txt", lignes);
  // The file has 500 lines, so its length is not what stops the read: 1000 is brought down to 400,
  // and 0 is raised to 1.
  EXPECT_EQ(espace.appeler("read", Json{{"path", "long.txt"}, {"max_lines", 1000}})["end_line"], 400);
  EXPECT_EQ(espace.appeler("read", Json{{"path", "long.txt"}, {"max_lines", 0}})["end_line"], 1);

  // "bytes" counts UTF-8 bytes, not characters, hence 2 for "é". The folder n does not exist yet
  // and is made by the write. The following calls depend on this one: the second write finds a
  // file to replace, and the edit then looks for the "a" it left.
  const std::string premiere = espace.outils.run("write", Json{{"path", "n/x.py"}, {"content", "é"}});
  EXPECT_EQ(premiere, R"({"written": "n/x.py", "bytes": 2, "created": true, "replaced": false})");
  EXPECT_EQ(espace.outils.run("write", Json{{"path", "n/x.py"}, {"content", "a"}}),
            R"({"written": "n/x.py", "bytes": 1, "created": false, "replaced": true})");
  EXPECT_EQ(espace.appeler("edit", Json{{"path", "n/x.py"}, {"old", "a"}, {"new", "b"}})["edited"], "n/x.py");
  // The flag is sent as the string "true" rather than a boolean, and is accepted.
  EXPECT_EQ(espace.appeler("mkdir", Json{{"path", "m/n"}, {"parents", "true"}})["path"], "m/n");

  // A deep, wide tree is cut with the hint.
  for (int i = 0; i < 300; ++i) tests::ecrire(espace.ws() / "large" / ("f" + std::to_string(i)));
  EXPECT_EQ(espace.appeler("tree", Json{{"where", "large"}})["indice"], agent::outils::INDICE_ARBRE_TRONQUE);
}

TEST(OutilsFichiers, GrepBorneEtContexteDUneLigne) {
  Espace espace;
  std::string texte;
  for (int i = 0; i < 60; ++i) texte += "cible " + std::to_string(i) + "\n";
  tests::ecrire(espace.ws() / "f.txt", texte);
  const Json resultat = espace.appeler("grep", Json{{"pattern", "CIBLE"}});
  // Fatal on purpose, since the lines below index into the array. All 60 lines match despite the
  // capitals in the pattern, but only 40 are returned, with "truncated" set.
  ASSERT_EQ(resultat["matches"].size(), 40u);
  EXPECT_TRUE(resultat["truncated"].get<bool>());
  EXPECT_EQ(resultat["matches"][3]["path"], "f.txt");
  EXPECT_EQ(resultat["matches"][3]["context"], Json::array({{{"line", 4}, {"text", "cible 3"}}}));
}

TEST(OutilsFichiers, RunEtRecherche) {
  Espace espace;
  const std::string texte = espace.outils.run("run", Json{{"command", "echo é"}});
  EXPECT_EQ(texte, "exit_code: 0\n" + support::ecrire_json(Json{{"command", "echo é"},
                                                                {"cwd", espace.ws().string()},
                                                                {"exit_code", 0},
                                                                {"output", "é\n"},
                                                                {"truncated", false},
                                                                {"sandbox", "off"}}));
  tests::ecrire(espace.ws() / "config.py", "def parse_config():\n    pass\n");
  const Json trouve = espace.appeler("search", Json{{"query", "parse_config"}, {"limit", "x"}});
  ASSERT_EQ(trouve["count"], 1) << trouve.dump();
  EXPECT_EQ(trouve["matches"][0]["path"], "config.py");

  // An index folder that cannot be made: the failure's message and no match.
  Espace casse;
  // A regular file holds the name that the index needs for its folder. A new workspace is used so
  // that it can be planted before any search has run there.
  tests::ecrire(casse.ws() / ".velquin", "un fichier à la place du dossier");
  const Json echec = casse.appeler("search", Json{{"query", "x"}});
  EXPECT_FALSE(echec["error"].get<std::string>().empty());
  EXPECT_EQ(echec["matches"], Json::array());
}

TEST(OutilsFichiers, JeuxEtDescriptions) {
  Espace complet;
  // The order is part of the check, and the positions used further down rely on it: 4 is edit, 7
  // is ls and 9 is search. Read-only mode drops edit, write, mkdir and run, keeping the order of
  // the rest.
  EXPECT_EQ(complet.outils.names(), (std::vector<std::string>{"tree", "find", "grep", "read", "edit", "write",
                                                              "mkdir", "ls", "run", "search"}));
  Espace lecture(true);
  EXPECT_EQ(lecture.outils.names(),
            (std::vector<std::string>{"tree", "find", "grep", "read", "ls", "search"}));

  const auto& outils = complet.outils.for_llm();
  const Json edit = modele::schema_outil(outils[4])["function"];
  EXPECT_EQ(edit["description"], "Remplace un extrait unique, ou une plage de lignes.");
  EXPECT_EQ(edit["parameters"]["properties"]["old"]["description"],
            "Extrait exact, sans le préfixe ``N|``. Vide si on utilise la plage.");
  EXPECT_EQ(edit["parameters"]["properties"]["start_line"]["type"], "integer");
  EXPECT_EQ(edit["parameters"]["required"], Json::array({"path"}));
  const Json search = modele::schema_outil(outils[9])["function"];
  EXPECT_EQ(search["description"],
            "Cherche dans l'index FTS du workspace (chemins, symboles, contenu).\n\n"
            "Préférer search à un tree profond sur un gros dépôt.");
  EXPECT_EQ(modele::schema_outil(outils[7])["function"]["parameters"]["properties"]["recursive"]["type"],
            "boolean");
}

TEST(OutilsFichiers, Raccourcir) {
  const fs::path ws = "/w";
  // Only some keys are treated as paths: "error" keeps "/w/y" although it lies inside the
  // workspace. "/w/a/../b" is normalised before being shortened to "b", and a path outside stays
  // absolute. Objects inside "matches" are handled too, while bare strings and a "path" that is
  // not a string pass unchanged.
  const Json resultat{{"path", "/w"},
                      {"root", "/w/a/../b"},
                      {"written", "/ailleurs/x"},
                      {"error", "/w/y"},
                      {"matches", Json::array({{{"path", "/w/c.txt"}}, "texte", {{"path", 3}}})}};
  EXPECT_EQ(detail::raccourcir(ws, resultat),
            (Json{{"path", "."},
                  {"root", "b"},
                  {"written", "/ailleurs/x"},
                  {"error", "/w/y"},
                  {"matches", Json::array({{{"path", "c.txt"}}, "texte", {{"path", 3}}})}}));
  // An array is joined with commas into one string, while an empty string and null both mean the
  // workspace root.
  EXPECT_EQ(detail::where(Json::array({"a", "b"})), "a,b");
  EXPECT_EQ(detail::where(""), ".");
  EXPECT_EQ(detail::where(nullptr), ".");
}

}  // namespace
}  // namespace velquin::agent::outils
