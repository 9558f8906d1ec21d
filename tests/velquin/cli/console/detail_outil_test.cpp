// The detail block of a tool call: previews, request lines, result lines, size limit.
#include "velquin/cli/console/detail_outil.hpp"

#include <gtest/gtest.h>

#include "capture_sortie.hpp"
#include "velquin/cli/console/couleurs.hpp"

namespace velquin::cli::console {
namespace {

using Lignes = std::vector<std::string>;
using support::Json;
using tests::CaptureSortie;
using tests::VariableTemporaire;

// Builds n lines numbered from 1, and an empty string when n is 0. With n = 200 the default prefix
// and newline take 200 × 7 = 1400 characters and the digits 9 + 180 + 303 = 492, which is where
// the 1892 of the write request below comes from.
std::string lignes_numerotees(int n, const std::string& prefixe = "ligne ") {
  std::string texte;
  // The last line ends with a newline too, so the expected previews also check that a final
  // newline does not count as one more line.
  for (int i = 1; i <= n; ++i) texte += prefixe + std::to_string(i) + "\n";
  return texte;
}

TEST(DetailOutil, Apercu) {
  // Empty text still gives one empty line, not an empty list.
  EXPECT_EQ(apercu(""), Lignes{""});
  // CRLF is a single break and a lone CR is a break as well; otherwise an empty line would appear
  // after "a", or "b" and "c" would stay joined.
  EXPECT_EQ(apercu("a\r\nb\rc\n"), (Lignes{"a", "b", "c"}));
  // Exactly at the default limit of five: everything is shown and no ellipsis line is added.
  EXPECT_EQ(apercu(lignes_numerotees(5)), (Lignes{"ligne 1", "ligne 2", "ligne 3", "ligne 4", "ligne 5"}));
  // The ellipsis line comes on top of the limit and counts what was left out: 200 - 5 = 195.
  EXPECT_EQ(apercu(lignes_numerotees(200)),
            (Lignes{"ligne 1", "ligne 2", "ligne 3", "ligne 4", "ligne 5", "… (195 ligne(s) de plus)"}));
  EXPECT_EQ(apercu(lignes_numerotees(3), 2), (Lignes{"ligne 1", "ligne 2", "… (1 ligne(s) de plus)"}));
}

TEST(DetailOutil, LignesDeLaDemande) {
  struct Cas {
    // The bare tool name; the prefix of a name such as "implement:edit" is only exercised through
    // lignes_detail_outil in BlocComplet.
    const char* base;
    Json arguments;
    Lignes lignes;
  };
  // Mixes well-formed and incomplete steps. An id may be a number or a string, a missing id or
  // content shows as "?", a missing status counts as "à faire", an unknown status is printed as it
  // stands, and the element that is not an object gives no line.
  const Json plan = Json::array({{{"id", 1}, {"content", "lire"}, {"status", "completed"}},
                                 {{"id", "b"}, {"content", "écrire"}, {"status", "in_progress"}},
                                 {{"content", "tester"}},
                                 "pas un élément",
                                 {{"id", 4}, {"status", "bloqué"}}});
  // Absent and empty arguments are not treated alike everywhere: an empty "new" in edit still
  // prints "Par :" and an empty line, whereas an empty content in write or an empty prompt in task
  // drops its heading. A start_line of 0 drops the line range. Control characters in a command
  // become visible text such as \x1b, but its newline still splits the block later. The task
  // prompt has its own limit of 8 lines, hence 10 - 8 = 2 left out. A plan given as JSON text must
  // read the same as the array itself.
  const Cas cas[] = {
      {"write",
       {{"path", "a.txt"}, {"content", lignes_numerotees(200)}},
       {"Écrire le fichier a.txt", "Contenu (1892 caractères) :", "ligne 1", "ligne 2", "ligne 3", "ligne 4",
        "ligne 5", "… (195 ligne(s) de plus)"}},
      {"write", {{"path", "vide.txt"}, {"content", ""}}, {"Écrire le fichier vide.txt"}},
      {"read", {{"path", "a.py"}}, {"Lire le fichier a.py", "À partir de la ligne 1, jusqu’à 100 lignes"}},
      {"read",
       {{"start_line", 40}, {"max_lines", 20}},
       {"Lire le fichier ?", "À partir de la ligne 40, jusqu’à 20 lignes"}},
      {"edit",
       {{"path", "a.c"}, {"old", "x = 1"}, {"new", ""}, {"start_line", 3}, {"end_line", 4}},
       {"Modifier le fichier a.c", "Remplacer :", "x = 1", "Par :", "", "Lignes 3–4"}},
      {"edit", {{"path", "a.c"}, {"start_line", 0}, {"end_line", 4}}, {"Modifier le fichier a.c"}},
      {"run", {{"command", "make test"}}, {"Lancer : make test"}},
      {"run", {{"command", "make\x1b]0;t\x07\ntest"}}, {"Lancer : make\\x1b]0;t\\x07\ntest"}},
      {"run", {{"cmd", ""}, {"timeout", 5}}, {"Lancer une commande"}},
      {"mkdir", {{"path", "build"}}, {"Créer le dossier build"}},
      {"tree", {{"where", "src"}}, {"Parcourir src"}},
      {"ls", {{"depth", 2}}, {"Parcourir ."}},
      {"find", {{"name_pattern", "*.md"}}, {"Chercher des fichiers «*.md» dans ."}},
      {"grep", {{"pattern", "TODO"}, {"where", "src"}}, {"Chercher le texte «TODO»", "Dans src"}},
      {"search", {{"query", "jeton"}}, {"Rechercher «jeton» dans le projet"}},
      {"task",
       {{"type", "verify"}, {"description", "tests"}, {"prompt", lignes_numerotees(10)}},
       {"Vérifier (tests / commandes)", "Titre : tests", "Consigne :", "ligne 1", "ligne 2", "ligne 3",
        "ligne 4", "ligne 5", "ligne 6", "ligne 7", "ligne 8", "… (2 ligne(s) de plus)"}},
      {"task", {{"prompt", ""}}, {"Explorer (lecture seule)"}},
      {"todo_write",
       {{"todos", plan}},
       {"Mettre à jour le plan de tâches", "[fait] 1: lire", "[en cours] b: écrire", "[à faire] ?: tester",
        "[bloqué] 4: ?"}},
      {"todo_write",
       {{"todos", support::ecrire_json(plan)}},
       {"Mettre à jour le plan de tâches", "[fait] 1: lire", "[en cours] b: écrire", "[à faire] ?: tester",
        "[bloqué] 4: ?"}},
      {"todo_read", {{"x", 1}}, {"Consulter le plan de tâches"}},
      {"mcp_outil", {{"where", "lib"}}, {"fichier lib"}},
      {"mcp_outil", {{"x", 1}}, {"Action"}},
      {"read", Json::object(), {"(aucune précision)"}},
      {"tree", Json::object(), {"dossier ."}},
  };
  // The rows have no name, so the tool and its dumped arguments identify a failing one.
  for (const auto& c : cas)
    EXPECT_EQ(lignes_demande(c.base, c.arguments), c.lignes) << c.base << " " << c.arguments.dump();
}

TEST(DetailOutil, LignesDuResultat) {
  struct Cas {
    const char* base;
    // No value means the call has not finished and gives "En cours…". A string value may hold JSON
    // text, an exit_code line followed by a body, or plain text, so lignes_resultat has to tell
    // them apart itself.
    std::optional<Json> resultat;
    Lignes lignes;
  };
  // Ten matches against a list limit of eight: the heading keeps the full count, the last two are
  // dropped, and no ellipsis line tells of them.
  Json occurrences = Json::array();
  for (int i = 1; i <= 10; ++i)
    occurrences.push_back({{"path", "f" + std::to_string(i) + ".c"}, {"line", i}});
  // For run, the leading exit_code line wins over the field in the JSON body (3, not 9); without
  // that line the field is used, even as the string "4", and an unreadable code gives the neutral
  // "Terminé". Output is cut at 12 lines, so 20 leaves 8. In a read preview the "1|" number goes
  // only when it starts the line, so the indented "  2|deux" is kept whole. A snippet of 60
  // characters becomes 49 and an ellipsis, 50 in all. For a match, "line" is a position when
  // numeric and the text when a string.
  const Cas cas[] = {
      {"read", std::nullopt, {"En cours…"}},
      {"read", Json(R"({"error": "fichier introuvable"})"), {"Échec : fichier introuvable"}},
      {"read", Json(R"({"error": true})"), {"Échec : erreur"}},
      {"read", Json(R"({"error": "", "content": "  "})"), {"Échec"}},
      {"run", Json("exit_code: 0\n{\"output\": \"a\\nb\\n\"}"), {"Réussi", "Sortie :", "a", "b"}},
      {"run", Json("exit_code: 3\n{\"exit_code\": 9, \"output\": null}"), {"Échec (code 3)"}},
      {"run",
       Json("sortie brute\n{\"exit_code\": \"4\", \"output\": \"x\"}"),
       {"Échec (code 4)", "Sortie :", "x"}},
      {"run", Json("exit_code: ?\nbrut"), {"Terminé", "Sortie :", "brut"}},
      {"run",
       Json("exit_code: 0\n" + lignes_numerotees(20)),
       {"Réussi", "Sortie :", "ligne 1", "ligne 2", "ligne 3", "ligne 4", "ligne 5", "ligne 6", "ligne 7",
        "ligne 8", "ligne 9", "ligne 10", "ligne 11", "ligne 12", "… (8 ligne(s) de plus)"}},
      {"read",
       Json(
           R"({"path": "a.py", "start_line": 1, "end_line": 3, "total_lines": 90, "content": "1|un\n  2|deux\n3| trois", "has_more": true})"),
       {"Fichier lu : a.py", "lignes 1–3 sur 90", "Aperçu :", "un", "  2|deux", " trois",
        "Il reste du contenu plus bas dans le fichier."}},
      {"read", Json{{"path", "b.py"}, {"start_line", 1}}, {"Fichier lu : b.py"}},
      {"write", Json(R"({"path": "n.txt", "created": true})"), {"Fichier créé : n.txt"}},
      {"write", Json(R"({"written": "n.txt", "replaced": true})"), {"Fichier remplacé : n.txt"}},
      {"write", Json(R"({"written": "n.txt", "bytes": 3})"), {"Fichier écrit : n.txt"}},
      {"edit", Json(R"({"edited": "/p/a.c", "replacements": 1})"), {"Fichier modifié : /p/a.c"}},
      {"mkdir", Json(R"({"created": true})"), {"Dossier prêt : ?"}},
      {"grep",
       Json{{"matches", Json::array({{{"path", "a.c"}, {"line", 4}, {"text", "int x;"}}})}},
       {"1 occurrence", "· a.c:4 — int x;"}},
      {"search",
       Json{{"matches", Json::array({{{"path", "doc.md"}, {"snippet", std::string(60, 's')}},
                                     {{"path", "b"}, {"line_number", "7"}, {"line", "texte de la ligne"}},
                                     "brut"})}},
       {"3 occurrence(s)", "· doc.md — " + std::string(49, 's') + "…", "· b — texte de la ligne", "· brut"}},
      {"grep",
       Json{{"matches", occurrences}},
       {"10 occurrence(s)", "· f1.c:1", "· f2.c:2", "· f3.c:3", "· f4.c:4", "· f5.c:5", "· f6.c:6",
        "· f7.c:7", "· f8.c:8"}},
      {"grep", Json(R"({"count": 0})"), {"0 occurrence(s)"}},
      {"find", Json(R"({"paths": ["a", "b"]})"), {"2 fichier(s) trouvé(s)", "· a", "· b"}},
      {"find", Json(R"({"files": ["c"]})"), {"1 fichier(s) trouvé(s)", "· c"}},
      // The find tool's own shape: one record per file under `matches`.
      {"find",
       Json(R"({"root": "/ws", "query": {"name_pattern": "*.py", "extensions": null}, "count": 2, )"
            R"("truncated": false, "matches": [{"path": "src/a.py", "size_bytes": 12, )"
            R"("modified": "2024-05-01T12:34:56+00:00"}, {"size_bytes": 0}]})"),
       {"2 fichier(s) trouvé(s)", "· src/a.py", "· ?"}},
      {"ls", Json(R"({"entries": [1, 2, 3]})"), {"3 élément(s) listé(s)"}},
      {"tree", Json(R"({"tree": "."})"), {"Carte du dossier obtenue"}},
      {"task",
       Json(
           R"({"type": "implement", "description": "ajout", "summary": " fait \n", "modified": ["a", "b"]})"),
       {"Sous-tâche «implement» terminée", "ajout", "Résumé :", "fait", "Fichiers touchés : a, b"}},
      {"todo_write",
       Json(R"({"todos": [{"id": 1, "content": "x", "status": "cancelled"}]})"),
       {"Plan : 1 étape(s)", "[annulé] 1: x"}},
      {"todo_read", Json(R"({"todos": ""})"), {"Plan : 0 étape(s)"}},
      {"todo_read", Json(R"({"todos": "texte"})"), {"Plan mis à jour"}},
      {"mcp_x", Json(R"({"ok": 1})"), {"Action terminée"}},
      {"mcp_x", Json("  réponse\nen deux lignes  "), {"Terminé", "réponse", "en deux lignes"}},
      {"read", Json("{}"), {"Terminé", "{}"}},
      {"mcp_x", Json(42), {"Terminé"}},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(lignes_resultat(c.base, c.resultat), c.lignes)
        << c.base << " " << (c.resultat ? c.resultat->dump() : "-");
  }
}

TEST(DetailOutil, BlocComplet) {
  // A non-empty NO_COLOR switches styling off even on a terminal, so the plain strings below hold
  // wherever the test runs.
  const VariableTemporaire no_color("NO_COLOR", "1");
  // The result is left out, so the block shows a call still running. The "implement:" prefix is
  // gone from the technical line, and the screen-clearing sequence after "y" is removed whole.
  EXPECT_EQ(lignes_detail_outil("implement:edit", {{"path", "a.c"}, {"new", "x\ny\x1b[2J"}}),
            (Lignes{"    Demande", "      Modifier le fichier a.c", "      Par :", "      x", "      y",
                    "    Résultat", "      En cours…", "    détail technique : edit"}));
  // A command of 56 lines makes a block of 60: the first 47 and an ellipsis are shown.
  const Lignes bloc = lignes_detail_outil("run", {{"command", lignes_numerotees(56, "l")}});
  // Must stop the test on failure: the indexes up to 47 below would otherwise read past the end of
  // a shorter block.
  ASSERT_EQ(bloc.size(), 48u);
  EXPECT_EQ(bloc[1], "      Lancer : l1");
  // Index 0 is the "Demande" heading, so index i holds command line i, and index 46 is the 47th
  // and last line kept.
  EXPECT_EQ(bloc[46], "      l46");
  EXPECT_EQ(bloc[47], "      …");
  // Largest block that fits: 44 command lines plus two headings, the "En cours…" line and the
  // technical line make 48.
  EXPECT_EQ(lignes_detail_outil("run", {{"command", lignes_numerotees(44, "l")}}).size(),
            48u);  // 48: all shown
  // A cut block has 48 lines too, so the size alone proves nothing; the technical line in last
  // place shows that nothing was cut.
  EXPECT_EQ(lignes_detail_outil("run", {{"command", lignes_numerotees(44, "l")}}).back(),
            "    détail technique : run");
  const Lignes entier = lignes_detail_outil("mcp_x", Json::object(), Json(lignes_numerotees(3, "l")));
  EXPECT_EQ(entier.back(), "    détail technique : mcp_x");
}

TEST(DetailOutil, BlocEnCouleurs) {
  const VariableTemporaire no_color("NO_COLOR", std::nullopt);
  // Colours depend on where the output goes, so the terminal has to be in place before the block
  // is built.
  CaptureSortie terminal(CaptureSortie::Vers::terminal);
  const Lignes bloc = lignes_detail_outil("mkdir", {{"path", "b"}}, Json(R"({"path": "b"})"));
  terminal.restaurer();
  // Copied into std::string so that + can join them to the literals below.
  const std::string R(C::RESET), D(C::DIM), M(C::MUTE);
  // Style and RESET enclose each whole line, indentation included, so no style runs on into the
  // next one. Headings and the technical line are dim, the content lines muted.
  EXPECT_EQ(bloc, (Lignes{D + "    Demande" + R, M + "      Créer le dossier b" + R, D + "    Résultat" + R,
                          M + "      Dossier prêt : b" + R, D + "    détail technique : mkdir" + R}));
}

}  // namespace
}  // namespace velquin::cli::console
