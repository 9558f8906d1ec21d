// Tool names, summaries of requests and the failure test of results.
#include "velquin/cli/console/resume_outil.hpp"

#include <gtest/gtest.h>

namespace velquin::cli::console {
namespace {

TEST(ResumeOutil, TitresEtPrefixesDeSousAgents) {
  struct Cas {
    const char* nom;
    const char* base;
    const char* titre;
  };
  // A known sub-agent prefix, read without regard to case or blanks, is removed from base and put
  // in words before the title. An unknown prefix, or one with nothing after it, leaves the name
  // whole. A tool without a title of its own shows its raw name, and only an empty name becomes
  // "Action".
  const Cas cas[] = {
      {"read", "read", "Lecture"},
      {"  todo_write ", "todo_write", "Plan"},
      {"implement:edit", "edit", "Mise en œuvre · Modification"},
      {" VERIFY : run ", "run", "Vérification · Commande"},
      {"explore:mcp_docs_chercher", "mcp_docs_chercher", "Exploration · mcp_docs_chercher"},
      {"autre:edit", "autre:edit", "autre:edit"},
      {"explore:", "explore:", "explore:"},
      {"mcp_srv_outil", "mcp_srv_outil", "mcp_srv_outil"},
      {"", "", "Action"},
  };
  for (const auto& c : cas) {
    const NomOutil nom = analyser_nom(c.nom);
    EXPECT_EQ(nom.base, c.base) << c.nom;
    EXPECT_EQ(nom.titre, c.titre) << c.nom;
  }
}

TEST(ResumeOutil, Raccourcir) {
  EXPECT_EQ(raccourcir("  a \t\n b  "), "a b");
  EXPECT_EQ(raccourcir(std::string(64, 'x')), std::string(64, 'x'));
  // The limit is 64 characters by default, ellipsis included: 64 pass untouched, 65 are cut to 63
  // and the ellipsis.
  EXPECT_EQ(raccourcir(std::string(65, 'x')), std::string(63, 'x') + "…");
  // With a limit of 9, 8 characters are kept; the eighth is the blank, so the result is only 8
  // long.
  EXPECT_EQ(raccourcir("abcdefg hij", 9), "abcdefg…");  // the blank before the cut goes
  // Counted in characters: each é takes two bytes, and a cut by bytes could split one.
  EXPECT_EQ(raccourcir("ééééé", 4), "ééé…");
}

TEST(ResumeOutil, ResumesDesDemandes) {
  struct Cas {
    const char* base;
    Json arguments;
    std::string resume;
  };
  // Beyond the limit of 64, so the summary of the command ends as 63 letters and the ellipsis.
  const std::string longue(100, 'c');
  // A command is summed up by its first line that is not blank, with the count of lines after it;
  // the blank ones between count, the final line break does not. Control characters are written
  // out, and the cut never splits them: after 60 letters "\x1b" would need 64 places where 63
  // remain, so it goes entirely; after 59 it just fits. Search patterns have a shorter limit, 39
  // characters and the ellipsis.
  const Cas cas[] = {
      {"run", {{"command", "ls   -la\nsrc"}}, "ls -la (+1 ligne)"},
      {"run", {{"command", "\n rm -rf docs\n\n\necho fin\n"}}, "rm -rf docs (+3 lignes)"},
      {"run", {{"command", "echo \x1b]0;titre\x07\tfin"}}, "echo \\x1b]0;titre\\x07\\x09fin"},
      {"run", {{"command", std::string(60, 'c') + "\x1b[2J"}}, std::string(60, 'c') + "…"},
      {"run", {{"command", std::string(59, 'c') + "\x1b[2J"}}, std::string(59, 'c') + "\\x1b…"},
      {"run", {{"cmd", "make"}}, "make"},
      {"run", {{"command", ""}, {"cmd", "pwd"}}, "pwd"},
      {"run", Json::object(), ""},
      {"run", {{"command", longue}}, std::string(63, 'c') + "…"},
      {"read", {{"path", "docs/notes.md"}}, "fichier docs/notes.md"},
      {"write", {{"written", "a.txt"}}, "fichier a.txt"},
      {"edit", {{"old", "x"}}, ""},
      {"ls", {{"where", "src"}}, "dossier src"},
      {"tree", Json::object(), "dossier ."},
      {"find", {{"name_pattern", "*.py"}, {"where", "src"}}, "«*.py» dans src"},
      {"find", {{"pattern", "x"}}, "«x» dans ."},
      {"find", Json::object(), "«*» dans ."},
      {"grep", {{"pattern", "TODO"}}, "«TODO»"},
      {"search", {{"query", std::string(50, 'q')}}, "«" + std::string(39, 'q') + "…»"},
      {"grep", Json::object(), ""},
      {"task",
       {{"type", "implement"}, {"description", "écrire les tests"}},
       "mettre en œuvre — écrire les tests"},
      {"task", Json::object(), "explorer"},
      {"task", {{"type", "relire"}}, "relire"},
      {"todo_write", {{"todos", Json::array({1, 2})}}, "2 étape(s)"},
      {"todo_write", {{"todos", R"([{"id": 1}, {"id": 2}, {"id": 3}])"}}, "3 étape(s)"},
      {"todo_write", {{"todos", "pas une liste"}}, "mise à jour"},
      {"todo_read", Json::object(), "consultation"},
      {"mcp_x", {{"where", "lib"}}, "fichier lib"},
      {"mcp_x", Json::object(), ""},
      {"read", "texte brut", "texte brut"},
      {"read", Json::array(), ""},
  };
  // Several cases share a base, so the arguments are printed as well to tell which one failed.
  for (const auto& c : cas)
    EXPECT_EQ(resume_demande(c.base, c.arguments), c.resume) << c.base << " " << c.arguments.dump();
}

TEST(ResumeOutil, EchecsEtRaisons) {
  struct Cas {
    const char* nom;
    std::optional<Json> resultat;
    // No value means that the call did not fail. An empty text means that it failed with no reason
    // to show, which ligne_outil_fin has to tell apart.
    std::optional<std::string> raison;
  };
  // Reasons are limited to 72 characters: 71 are kept, then the ellipsis.
  const std::string cent(100, 'r');
  // Json built from a literal holds a JSON string that is not parsed yet, the form in which tool
  // results arrive; an object passed directly is not taken for a failure. The presence of the
  // error key is what counts, even with false or null. When its value says nothing, content is
  // tried, then the word "erreur". An error that is itself JSON text is opened once more to find a
  // message.
  const Cas cas[] = {
      {"pas de résultat", std::nullopt, std::nullopt},
      {"résultat qui n'est pas un texte", Json{{"error", "x"}}, std::nullopt},
      {"texte qui n'est pas du JSON", Json("error: x"), std::nullopt},
      {"objet sans error", Json(R"({"path": "a"})"), std::nullopt},
      {"liste", Json(R"([{"error": "x"}])"), std::nullopt},
      {"texte simple", Json(R"({"error": "  fichier   introuvable\n"})"), "fichier introuvable"},
      {"objet code et message", Json(R"({"error": {"code": "E42", "message": "boom"}})"), "E42: boom"},
      {"objet msg seul", Json(R"({"error": {"msg": " m "}})"), "m"},
      {"objet code seul", Json(R"({"error": {"code": 5}})"), "5"},
      {"objet vide", Json(R"({"error": {}})"), "erreur"},
      {"texte JSON avec son propre error", Json(R"({"error": "{\"error\": \"interne\"}"})"), "interne"},
      {"texte JSON d'un objet", Json(R"({"error": "{\"code\": \"C\", \"message\": \"M\"}"})"), "C: M"},
      {"texte JSON sans rien d'utile", Json(R"({"error": "{\"autre\": 1}"})"), R"({"autre": 1})"},
      {"texte JSON d'une liste", Json(R"({"error": "[1, 2]"})"), "[1, 2]"},
      {"vrai avec contenu en liste", Json(R"({"error": true, "content": ["a  b", "c"]})"), "a b c"},
      {"vrai avec contenu texte", Json(R"({"error": true, "content": " oups "})"), "oups"},
      {"faux : échec quand même", Json(R"({"error": false})"), "erreur"},
      {"null sans contenu", Json(R"({"error": null, "content": null})"), "erreur"},
      {"vide, contenu blanc : raison vide", Json(R"({"error": "", "content": "   "})"), ""},
      {"nombre", Json(R"({"error": 404})"), "404"},
      {"raison de 100 caractères", Json(R"({"error": ")" + cent + R"("})"), std::string(71, 'r') + "…"},
  };
  // The comparison is between optionals, so an empty reason does not pass for the absence of
  // failure.
  for (const auto& c : cas) EXPECT_EQ(raison_echec(c.resultat), c.raison) << c.nom;
}

}  // namespace
}  // namespace velquin::cli::console
