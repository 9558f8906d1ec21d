/*
 * Checks how the history is brought back within its character budget, first step by step, then
 * through the agent loop. Sizes are those of the written JSON, counted in characters. Old tool
 * results become one-line summaries, long write arguments are cut, and only when that is not
 * enough are the oldest messages dropped; the system message, the last message and plan results
 * stay. The expected strings hold exact lengths, so a changed limit or wording shows up here as a
 * mismatch.
 */
#include "velquin/agent/compaction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commun/aides_tests.hpp"
#include "serveurs/fixture_ollama.hpp"
#include "velquin/agent/agent.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::agent {
namespace {

using support::ecrire_json;

std::string fois(std::size_t n, std::string_view motif) {
  std::string texte;
  for (std::size_t i = 0; i < n; ++i) texte += motif;
  return texte;
}

Json utilisateur(std::string texte) { return {{"role", "user"}, {"content", std::move(texte)}}; }
// The keys come in the order in which the agent itself stores a tool result, since expected
// messages are compared whole.
Json outil(std::string nom, std::string contenu) {
  return {{"role", "tool"}, {"tool_name", std::move(nom)}, {"content", std::move(contenu)}};
}
// `arguments` is free Json on purpose: tests also pass text, an array or null, as a model might.
Json appel(std::string nom, Json arguments) {
  return {{"role", "assistant"},
          {"content", ""},
          {"tool_calls", {{{"function", {{"name", std::move(nom)}, {"arguments", std::move(arguments)}}}}}}};
}

// ---- The measure

TEST(CompactionTaille, CommeLeTexteEcrit) {
  // The cases where a computed length could drift from the written one: escapes, control
  // characters, multi-byte characters, bytes that are not valid UTF-8, floating-point forms, the
  // largest 64-bit integer, and the separators of nested containers.
  const std::vector<Json> valeurs = {
      "",
      "simple",
      "guillemets \" et \\ barre",
      "contrôles \b\f\n\r\t et \x01\x1f\x7f",
      "é日本😀",
      std::string("octets invalides \xff\xfe et \xc3"),
      fois(5, "0123456789\"abc\\\tdéf\x01 日本 ~"),
      fois(9, "texte ordinaire"),
      0,
      -42,
      1.5,
      1e300,
      18446744073709551615ull,
      true,
      false,
      nullptr,
      Json::object(),
      Json::array(),
      Json{{"role", "assistant"},
           {"tool_calls", {{{"function", {{"name", "é"}, {"arguments", {{"n", {1, 2.25}}}}}}}}}},
  };
  for (const auto& valeur : valeurs) {
    EXPECT_EQ(taille_json(valeur), support::nb_caracteres(ecrire_json(valeur))) << ecrire_json(valeur);
  }
}

// ---- Summaries of one tool result

const std::string RUN_5000 = [] {
  // The error sits after 2000 characters of noise and is followed by more, so that a summary made
  // only of the start or the end would miss it.
  std::string texte =
      "exit_code: 1\n" + std::string(2000, 'a') +
      "\nTraceback (most recent call last):\n  File \"app.py\", line 3\nValueError: valeur invalide\n";
  // All of it is ASCII, so these 5000 bytes are also 5000 characters.
  return texte + std::string(5000 - texte.size(), 'b');
}();

std::string matches(std::size_t n) {
  Json liste = Json::array();
  for (std::size_t i = 0; i < n; ++i)
    liste.push_back({{"path", "f" + std::to_string(i) + ".cpp"}, {"line", i}});
  return ecrire_json(Json{{"pattern", "appel"}, {"matches", liste}});
}

TEST(CompactionResume, ParSorteDeResultat) {
  const std::string liste_texte = fois(30, "src/a.cpp\n");
  // The rows call the summariser directly, so short contents are summarised too. For RUN_5000 the
  // excerpts run from 20 characters before a match to 60 after it: 19 "a" and a line break precede
  // "Traceback", and the second excerpt is centred on "Error" inside "ValueError". Line breaks
  // become spaces.
  const struct {
    const char* nom;
    std::string contenu;
    std::string attendu;
  } cas[] = {
      {"run", RUN_5000,
       "compacté: run exit_code: 1 — aaaaaaaaaaaaaaaaaaa Traceback (most recent call last):   File "
       "\"app.py\", line 3 "
       "ValueError | pp.py\", line 3 ValueError: valeur invalide bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
      {"grep", matches(12), "compacté: grep — 12 hits: f0.cpp, f1.cpp, f2.cpp, f3.cpp, f4.cpp"},
      {"search", R"({"matches": ["a.md", 7, {"path": ""}, {"path": "b.md"}]})",
       "compacté: search — 4 hits: a.md, b.md"},
      {"read",
       ecrire_json(Json{{"path", "a.txt"}, {"start_line", 3}, {"end_line", 42}, {"content", fois(200, "x")}}),
       "compacté: read path=a.txt — path=a.txt lines=3-42"},
      {"read", ecrire_json(Json{{"content", fois(200, "x")}}), "compacté: read — path=? lines=?-?"},
      {"ls", ecrire_json(Json{{"path", ""}, {"entries", Json(std::vector<std::string>(30, "a.txt"))}}),
       "compacté: ls — entries=30"},
      {"tree", ecrire_json(Json{{"root", "."}, {"tree", fois(100, "├─ a\n")}}), "compacté: tree — tree=1"},
      {"find", liste_texte, "compacté: find — " + fois(12, "src/a.cpp ")},
      {"find",
       ecrire_json(Json{{"root", "/ws"},
                        {"count", 3},
                        {"truncated", false},
                        {"matches", Json(3, Json{{"path", "a.py"}, {"size_bytes", 1}, {"modified", "x"}})}}),
       "compacté: find — matches=3"},
      {"search", "[" + fois(60, "1, ") + "1]", "compacté: search — 183 car."},
      {"write", ecrire_json(Json{{"path", nullptr}, {"written", "a.txt"}, {"note", fois(200, "n")}}),
       "compacté: write written=a.txt — 246 car."},
      {"edit", ecrire_json(Json{{"error", "motif absent : " + fois(200, "q")}}),
       "compacté: edit error=motif absent : " + fois(200, "q") +
           " — {\"error\": \"motif absent : " + fois(41, "q")},
      {"", fois(200, "z"), "compacté: outil — 200 car."},
      {"run", "exit_code: 0 " + fois(1000, "é"), "compacté: run exit_code: 0 " + fois(573, "é")},
  };
  // Some lengths to follow: the list of ones is 1 + 60 × 3 + 2 = 183 characters. The plain `find`
  // text keeps its first 120, twelve lines of ten. The last row is cut at 600 in all: 14 for
  // "compacté: run ", 13 for "exit_code: 0 " and 573 "é".
  for (const auto& c : cas)
    EXPECT_EQ(detail::resume_outil(c.nom, c.contenu), c.attendu) << c.nom << " : " << c.contenu;
}

// Counted in characters: 180 two-byte characters stay, 181 are summarised.
TEST(CompactionResume, SeuilDe180Caracteres) {
  std::vector<Json> h = {utilisateur("?"), outil("x", fois(180, "é")), outil("x", fois(181, "é")),
                         outil("x", "fin")};
  // The return value counts the results replaced, here only the one of 181 characters, although
  // both long ones exceed 180 in bytes.
  EXPECT_EQ(resumer_outils(h, h.size(), false), 1u);
  EXPECT_EQ(h[1]["content"], fois(180, "é"));
  EXPECT_EQ(h[2], outil("x", "compacté: x — 181 car."));
  // A summary is never summarised again.
  EXPECT_EQ(resumer_outils(h, h.size(), false), 0u);
}

TEST(CompactionResume, GarderLeDernierEtJusqua) {
  const std::string long_texte = fois(300, "r");
  std::vector<Json> h = {utilisateur("?"), outil("x", long_texte), outil("x", long_texte), utilisateur("!"),
                         outil("x", long_texte)};
  EXPECT_EQ(resumer_outils(h, 3, true), 1u);  // before index 3, the most recent (index 2) is kept
  EXPECT_EQ(h[2]["content"], long_texte);
  // Now the whole history is in range and index 4 is the most recent result, so index 2 loses its
  // protection. Index 1 is already a summary, hence a count of 1 and not 2.
  EXPECT_EQ(resumer_outils(h, h.size(), true), 1u);
  EXPECT_EQ(h[4]["content"], long_texte);
}

// ---- Shortening call arguments

TEST(CompactionAppels, ContenuDeWriteRaccourci) {
  // `content` is over the limit, while `old` sits exactly on it with 200 characters and stays
  // whole; below, 201 characters are cut.
  const Json message =
      appel("write", {{"path", "a.txt"}, {"content", fois(10000, "é")}, {"old", fois(200, "o")}});
  const auto [nouveau, change] = detail::reduire_gros_write(message);
  ASSERT_TRUE(change);
  const Json& arguments = nouveau["tool_calls"][0]["function"]["arguments"];
  EXPECT_EQ(arguments["content"], fois(80, "é") + "… [tronqué, 10000 car.]");
  EXPECT_EQ(arguments["old"], fois(200, "o"));
  EXPECT_EQ(arguments["path"], "a.txt");
  // A second pass changes nothing: 80 characters plus the marker are under the limit, so the
  // original length in the marker is not overwritten.
  EXPECT_FALSE(detail::reduire_gros_write(nouveau).second);

  // Arguments written as JSON text are read, and stored back as an object.
  Json en_texte = appel("edit", ecrire_json(Json{{"new", fois(201, "n")}}));
  EXPECT_EQ(detail::reduire_gros_write(en_texte).first["tool_calls"][0]["function"]["arguments"]["new"],
            fois(80, "n") + "… [tronqué, 201 car.]");
}

TEST(CompactionAppels, FormesInattenduesInchangees) {
  const std::string gros = fois(500, "c");
  // Malformed calls, plus two well-formed messages whose long text is not to be cut: a user's
  // content and a `path`, which must stay exact to mean anything. Each comes back equal to its
  // input with `change` false.
  const std::vector<Json> messages = {
      "pas un objet",
      utilisateur(gros),
      Json{{"role", "assistant"}, {"tool_calls", "write"}},
      Json{{"role", "assistant"}, {"tool_calls", {42, "x", nullptr}}},
      Json{{"role", "assistant"}, {"tool_calls", {{{"function", "write"}}}}},
      appel("write", "{pas du json " + gros),
      appel("write", Json::array({gros})),
      appel("write", nullptr),
      appel("write", {{"path", gros}}),
  };
  for (const auto& message : messages) {
    const auto [nouveau, change] = detail::reduire_gros_write(message);
    EXPECT_FALSE(change) << ecrire_json(message);
    EXPECT_EQ(nouveau, message);
  }
}

// ---- Dropping

TEST(CompactionCoupe, ParNombreLimite5) {
  std::vector<Json> h = {
      Json{{"role", "system"}, {"content", "s"}},
      utilisateur("u1"),
      appel("read", {{"path", "a"}}),
      outil("read", "t1"),
      outil("read", "t1b"),
      appel("read", {{"path", "b"}}),
      outil("read", "t2"),
      utilisateur("u2"),
      appel("ls", Json::object()),
      Json{{"role", "assistant"}, {"content", "fin"}},
  };
  // Ten messages against a limit of five: u1, the first call, t1, t1b and the second call go. t2
  // would then follow the system message without the call it answers, so it goes too, leaving
  // four.
  EXPECT_EQ(couper_nombre(h, 5), 6u);  // five to reach the limit, then t2 that would open the conversation
  const std::vector<Json> attendu = {h[0], utilisateur("u2"), appel("ls", Json::object()),
                                     Json{{"role", "assistant"}, {"content", "fin"}}};
  EXPECT_EQ(h, attendu);
}

TEST(CompactionCoupe, ParTailleSArreteDesQueLeBudgetEstTenu) {
  const std::vector<Json> depart = {Json{{"role", "system"}, {"content", "s"}}, utilisateur(fois(100, "a")),
                                    utilisateur(fois(100, "b")), utilisateur(fois(100, "c")),
                                    utilisateur(fois(100, "d"))};
  const long taille = static_cast<long>(taille_historique(depart));
  // The 2 is the ", " that separates messages in the written history, so removing one message
  // frees its own size plus two.
  const long un_message = static_cast<long>(taille_json(depart[1])) + 2;
  // A budget equal to the size cuts nothing and one character less costs a message. At `taille -
  // un_message` a single cut is exactly enough. Budget 0 still stops after two cuts, since three
  // of the five messages must remain.
  const struct {
    long budget;
    std::size_t coupes;
  } cas[] = {{taille, 0}, {taille - 1, 1}, {taille - un_message, 1}, {taille - un_message - 1, 2}, {0, 2}};
  for (const auto& c : cas) {
    std::vector<Json> h = depart;
    EXPECT_EQ(detail::couper_anciens(h, c.budget), c.coupes) << c.budget;
    EXPECT_EQ(h.front(), depart.front());
    EXPECT_EQ(h.back(), depart.back());
  }
}

// A plan result survives every step, however long and old.
TEST(CompactionCoupe, ResultatsProtegesEtMinimumDeTroisMessages) {
  const std::string plan = fois(5000, "p");
  std::vector<Json> h = {Json{{"role", "system"}, {"content", "s"}},
                         utilisateur("u"),
                         outil("todo_write", plan),
                         outil("read", fois(5000, "r")),
                         outil("task", plan),
                         utilisateur("fin")};
  // Budget 10, no status callback, current request starting at index 5, at most 1 message. Both
  // limits are out of reach, so whatever may be dropped is: "u" and the read result. Four messages
  // remain despite the limit of 1.
  alleger_historique(h, 10, {}, 5, 1);
  const std::vector<Json> attendu = {h[0], outil("todo_write", plan), outil("task", plan),
                                     utilisateur("fin")};
  EXPECT_EQ(h, attendu);
  std::vector<Json> court = {h[0], outil("read", fois(300, "r")), utilisateur("fin")};
  // System, one result and the last message are already the minimum of three, so neither cut
  // removes anything.
  EXPECT_EQ(detail::couper_anciens(court, 0) + couper_nombre(court, 1), 0u);
}

// ---- The whole compaction

struct Statuts {
  std::vector<std::string> recus;
  // The returned callback points to this object, which must outlive the call it is handed to.
  std::function<void(const std::string&)> rappel() {
    return [this](const std::string& statut) { recus.push_back(statut); };
  }
};

// Two requests: the second (current) one starts at index 5.
std::vector<Json> deux_requetes() {
  // Index 3 holds a long result of the old request, indices 7 and 9 two long results of the
  // current one; index 2 adds a long write argument. Each step of the compaction thus has
  // something of its own to shorten.
  return {
      Json{{"role", "system"}, {"content", "s"}},
      utilisateur("ancienne"),
      appel("write", {{"path", "a"}, {"content", fois(1000, "w")}}),
      outil("write", fois(800, "u")),
      Json{{"role", "assistant"}, {"content", "fait"}},
      utilisateur("actuelle"),
      appel("read", {{"path", "b"}}),
      outil("read", fois(800, "v")),
      appel("read", {{"path", "c"}}),
      outil("read", fois(800, "w")),
  };
}

TEST(CompactionAlleger, DansLesBudgetsRienNeBouge) {
  std::vector<Json> h = deux_requetes();
  const std::size_t taille = taille_historique(h);
  Statuts statuts;
  // Being exactly at the budget and exactly at the message limit counts as within both. The second
  // call shows that a limit of 0 messages means no limit, not an empty history.
  EXPECT_EQ(
      alleger_historique(h, static_cast<long>(taille), statuts.rappel(), 5, static_cast<long>(h.size())),
      taille);
  EXPECT_EQ(alleger_historique(h, static_cast<long>(taille), statuts.rappel(), 5, 0), taille);
  EXPECT_EQ(h, deux_requetes());
  EXPECT_TRUE(statuts.recus.empty());
}

// Each step runs only when the one before did not bring the size within the budget.
TEST(CompactionAlleger, EtapesDansLOrdre) {
  // Expected state after step one: results and call arguments before index 5 are shortened, the
  // current request is untouched.
  std::vector<Json> etape1 = deux_requetes();
  resumer_outils(etape1, 5, false);
  reduire_appels(etape1, 5);
  // Step two extends this to the whole history but keeps the most recent result, which the model
  // has yet to use. The two ASSERTs confirm that index 7 changed and index 9 did not, otherwise
  // the table below would prove nothing.
  std::vector<Json> etape2 = etape1;
  resumer_outils(etape2, etape2.size(), true);
  reduire_appels(etape2, etape2.size());
  ASSERT_NE(etape2[7], deux_requetes()[7]);
  ASSERT_EQ(etape2[9], deux_requetes()[9]);

  // The budgets sit on both sides of each border: one character under the original size, then
  // exactly the size reached by step one, one less, and exactly the size reached by step two.
  // `attendu` is a reference, so both states must outlive the table.
  const struct {
    std::size_t budget;
    const std::vector<Json>& attendu;
  } cas[] = {{taille_historique(deux_requetes()) - 1, etape1},
             {taille_historique(etape1), etape1},
             {taille_historique(etape1) - 1, etape2},
             {taille_historique(etape2), etape2}};
  for (const auto& c : cas) {
    std::vector<Json> h = deux_requetes();
    Statuts statuts;
    const std::size_t taille = alleger_historique(h, static_cast<long>(c.budget), statuts.rappel(), 5, 320);
    EXPECT_EQ(taille, taille_historique(h));
    EXPECT_EQ(h, c.attendu) << c.budget;
    EXPECT_EQ(statuts.recus, std::vector<std::string>{"contexte allégé (historique trop long)"});
  }

  // Past summaries, messages go from the oldest; the size returned is still the written one.
  std::vector<Json> h = deux_requetes();
  // One character below what summaries alone can reach, which forces the drop.
  const std::size_t taille =
      alleger_historique(h, static_cast<long>(taille_historique(etape2) - 1), {}, 5, 320);
  EXPECT_EQ(taille, taille_historique(h));
  EXPECT_LT(h.size(), etape2.size());
  EXPECT_EQ(h.back(), etape2.back());
}

TEST(CompactionAlleger, EntreesBizarresSansPlantage) {
  // Entries that are not objects, roles and tool names that are numbers, contents given as an
  // object, a list, null or invalid bytes. None may throw, since the history also holds whatever a
  // model sent.
  std::vector<Json> h = {
      Json{{"role", "system"}, {"content", "s"}},
      42,
      Json{{"role", 7}, {"content", fois(500, "x")}},
      Json{{"role", "tool"}, {"tool_name", 3}, {"content", Json{{"path", fois(400, "p")}}}},
      Json{{"role", "tool"}, {"content", Json::array({fois(300, "a"), {{"text", "b"}}})}},
      Json{{"role", "tool"},
           {"tool_name", "grep"},
           {"content", R"({"matches": 5, "x": ")" + fois(300, "m") + "\"}"}},
      Json{{"role", "tool"}, {"tool_name", "ls"}, {"content", fois(300, "\xff")}},
      Json{{"role", "assistant"}, {"tool_calls", {{{"function", {{"name", "write"}, {"arguments", 3}}}}}}},
      appel("write", "{\"content\": " + Json(fois(300, "c")).dump() + "}"),
      Json{{"role", "tool"}, {"tool_name", "run"}, {"content", nullptr}},
      utilisateur("fin"),
  };
  const std::vector<Json> depart = h;
  std::size_t taille = 0;
  // An index of 100 lies past the eleven entries, so the whole history counts as older than the
  // current request.
  ASSERT_NO_THROW(taille = alleger_historique(h, 2000, {}, 100, 0));
  EXPECT_EQ(taille, taille_historique(h));
  // The object content is measured as written: 10 characters for the opening up to the path, 400
  // for the path and 2 to close make 412. The numeric tool name 3 is printed as text.
  EXPECT_EQ(h[3]["content"], "compacté: 3 path=" + fois(400, "p") + " — 412 car.");
  EXPECT_EQ(h[4]["content"], "compacté: outil — 301 car.");
  EXPECT_EQ(h[5]["content"].get<std::string>().rfind("compacté: grep — 0 hits: ", 0), 0u);
  // Budget 0 and a limit of 1 push the dropping as far as it goes: three messages remain and the
  // last one is intact.
  ASSERT_NO_THROW(alleger_historique(h, 0, {}, 100, 1));
  EXPECT_EQ(h.size(), 3u);
  EXPECT_EQ(h.back(), depart.back());
}

// ---- Through the agent loop, against the fixture model server

struct BancCompaction {
  tests::DossierTemporaire dossier;
  tests::FixtureOllama serveur;
  std::vector<std::string> statuts;
  std::vector<std::size_t> longueurs_ecrites;
  std::unique_ptr<Agent> agent;

  BancCompaction(Json script, long budget) : serveur(std::move(script)) {
    modele::Outil read;
    read.nom = "read";
    read.documentation = "Lit.\n\nArgs:\n    path: Chemin.";
    read.parametres = {{"path", modele::TypeParametre::texte, {}}};
    read.fonction = [](const Json& arguments) {
      // With a one-letter path the written result is 3061 characters long: 59 before the text,
      // 3000 of text and 2 to close. The tests below rely on that figure.
      return ecrire_json(Json{
          {"path", arguments["path"]}, {"start_line", 1}, {"end_line", 90}, {"content", fois(3000, "l")}});
    };
    modele::Outil write;
    write.nom = "write";
    write.documentation = "Écrit.\n\nArgs:\n    path: Chemin.\n    content: Texte.";
    write.parametres = {{"path", modele::TypeParametre::texte, {}},
                        {"content", modele::TypeParametre::texte, {}}};
    write.fonction = [this](const Json& arguments) {
      // Records the length the tool really received, to show that the shortening touches the
      // stored message and not the call being executed.
      longueurs_ecrites.push_back(support::nb_caracteres(arguments["content"].get<std::string>()));
      return ecrire_json(Json{{"path", arguments["path"]}, {"written", arguments["path"]}});
    };
    OptionsAgent options;
    options.model = "m";
    options.host = serveur.hote();
    options.tools = modele::Tools({read, write});
    options.workspace = dossier.chemin().string();
    options.context_char_budget = budget;
    options.ask_char_budget = 0;
    options.rappels.on_status = [this](const std::string& statut) { statuts.push_back(statut); };
    agent = std::make_unique<Agent>(std::move(options));
  }

  Json envoyes(std::size_t n) const { return serveur.requetes().at(n)["messages"]; }
};

Json lire_json(const char* chemin) {
  return {{"appels", {{{"nom", "read"}, {"arguments", {{"path", chemin}}}}}}};
}

TEST(CompactionAgent, LaBoucleAllegeAvantLAppel) {
  // One result of 3061 characters fits in 5000, two do not. The compaction therefore happens once,
  // before the third request.
  BancCompaction banc(Json::array({lire_json("a"), lire_json("b"), {{"texte", "fini"}}}), 5000);
  EXPECT_EQ(banc.agent->ask("lis"), "fini");
  EXPECT_EQ(banc.statuts, std::vector<std::string>{"contexte allégé (historique trop long)"});
  // Second call: one result, within the budget. Third: the first result is summarised, the last kept.
  EXPECT_EQ(banc.envoyes(1)[3]["content"].get<std::string>().size(), 3061u);
  const Json troisieme = banc.envoyes(2);
  EXPECT_EQ(troisieme[3]["content"], "compacté: read path=a — path=a lines=1-90");
  EXPECT_EQ(troisieme[5]["content"].get<std::string>().size(), 3061u);
  EXPECT_LE(taille_historique(troisieme.get<std::vector<Json>>()), 5000u);
}

TEST(CompactionAgent, ContenuEcritRaccourciApresLeLot) {
  const Json ecrire = {
      {"appels", {{{"nom", "write"}, {"arguments", {{"path", "x.txt"}, {"content", fois(10000, "é")}}}}}}};
  // The third step answers the verification nudge that follows a write. The budget is wide, so the
  // cut seen below comes from the end of the batch and not from a full context.
  BancCompaction banc(Json::array({ecrire, {{"texte", "écrit"}}, {{"texte", "rien à vérifier"}}}), 500000);
  EXPECT_EQ(banc.agent->ask("écris"), "rien à vérifier");
  EXPECT_EQ(banc.longueurs_ecrites, std::vector<std::size_t>{10000});
  const std::string attendu = fois(80, "é") + "… [tronqué, 10000 car.]";
  // What the model is sent next already holds the shortened text, and the agent's own history,
  // checked below, agrees with it.
  EXPECT_EQ(banc.envoyes(1)[2]["tool_calls"][0]["function"]["arguments"]["content"], attendu);
  EXPECT_EQ(banc.agent->historique()[2]["tool_calls"][0]["function"]["arguments"]["content"], attendu);
  EXPECT_EQ(banc.statuts, std::vector<std::string>{"vérification demandée"});
}

TEST(CompactionAgent, ContexteTropLongCoupeEtResume) {
  Json script = Json::array();
  for (const char* chemin : {"a", "b", "c", "d", "e", "f", "g"}) script.push_back(lire_json(chemin));
  // Requests 0 to 6 obtain the seven reads, request 7 is rejected and request 8 is the retry. The
  // wide budget means that only the server's refusal can start the reduction.
  script.push_back({{"statut", 400}, {"erreur", "requête trop volumineuse"}});
  script.push_back({{"texte", "ok"}});
  BancCompaction banc(script, 500000);
  EXPECT_EQ(banc.agent->ask("lis tout"), "ok");
  EXPECT_EQ(banc.statuts, std::vector<std::string>{"contexte trop long — historique réduit, nouvel essai"});
  // 16 messages cut to 12 from the oldest, then the read result left at the head goes too.
  const Json apres = banc.envoyes(8);
  // System, user and seven pairs make 16. Dropping four removes the user message, the pair for "a"
  // and the call for "b"; the result for "b" then follows, which leaves 11 with "c" at the head.
  ASSERT_EQ(apres.size(), 11u);
  EXPECT_EQ(apres[1]["tool_calls"][0]["function"]["arguments"]["path"], "c");
  EXPECT_EQ(apres[2]["content"], "compacté: read path=c — path=c lines=1-90");
  // The most recent result goes back in full, while the older ones are sent as summaries.
  EXPECT_EQ(apres[10]["content"].get<std::string>().size(), 3061u);
}

}  // namespace
}  // namespace velquin::agent
