// The slash commands against a real agent on a temporary workspace: what each prints, on which
// stream, and what it changes. The only model is the fixture server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "commun/aides_tests.hpp"
#include "serveurs/fixture_ollama.hpp"
#include "velquin/cli/commandes/affichage.hpp"
#include "velquin/cli/commandes/aiguillage.hpp"
#include "velquin/cli/commandes/banc_commandes.hpp"
#include "velquin/cli/commandes/conversation.hpp"
#include "velquin/cli/commandes/espace.hpp"
#include "velquin/cli/commandes/general.hpp"
#include "velquin/cli/console/ecran_enregistreur.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::commandes {
namespace {

namespace fs = std::filesystem;
using support::Json;
using tests::CaptureSortie;
using tests::DossierTemporaire;
using tests::FixtureOllama;
using tests::VariableTemporaire;

// Counts the lines that start with debut by looking for a line feed followed by it. The very first
// line has no line feed before it and isn't counted: "  a\n  b\n  c" with two spaces gives 2.
std::size_t lignes_commencant_par(const std::string& texte, const std::string& debut) {
  std::size_t n = 0;
  for (std::size_t pos = 0; (pos = texte.find("\n" + debut, pos)) != std::string::npos; ++pos) ++n;
  return n;
}

TEST(Commandes, AiguillageEtSyntaxe) {
  Banc banc;
  tests::ecrire(banc.ws() / "mon fichier.txt", "contenu\n");
  // Surrounding spaces are dropped and command names ignore case; the error for /Nope below shows
  // the name already lowered.
  EXPECT_EQ(banc("  /PWD  ").sortie, banc.ws().string() + "\n\n");
  EXPECT_EQ(banc("/").erreurs, "Commande inconnue: / — /help\n");
  EXPECT_EQ(banc("/Nope x").erreurs, "Commande inconnue: /nope — /help\n");
  EXPECT_EQ(banc("/modele list").erreurs, "Commande inconnue: /modele — /help\n");
  EXPECT_EQ(banc("/read \"mon fichier.txt\"").sortie,
            "── " + (banc.ws() / "mon fichier.txt").string() + " (L1-1/1) ──\n1|contenu\n\n");
  const auto invalide = banc("/read \"mon fichier.txt");
  // rfind from position 0 can match only at the very start, so a result of 0 means "begins with".
  // The other prefix checks here work the same way.
  EXPECT_EQ(invalide.erreurs.rfind("Syntaxe invalide: ", 0), 0u) << invalide.erreurs;
  EXPECT_EQ(invalide.sortie, "");
  EXPECT_TRUE(is_command("  /x"));
  EXPECT_FALSE(is_command("ls /x"));
  // Hostile lines: nothing breaks and the session stays usable.
  banc("/grep " + std::string(100000, 'a'));
  // The explicit length of 9 keeps the NUL and the b after it; built from the bare literal, the
  // string would stop at the a.
  banc(std::string("/read a\0b", 9));
  banc("/export " + std::string(5000, 'x') + ".md");
  EXPECT_EQ(banc("/pwd").sortie, banc.ws().string() + "\n\n");
}

TEST(Commandes, Tailles) {
  // Sizes are cut, not rounded: 1048575 is one byte short of 1024 Ko and prints 1023Ko. Past 1 Mo
  // the unit stays Mo, so 5 × 1024 Mo prints 5120Mo.
  const std::pair<std::uintmax_t, const char*> tailles[] = {
      {0, "0o"},           {512, "512o"},    {1023, "1023o"},       {1024, "1Ko"},
      {1048575, "1023Ko"}, {1048576, "1Mo"}, {5ULL << 30, "5120Mo"}};
  for (const auto& [octets, attendu] : tailles) EXPECT_EQ(fmt_size(octets), attendu);
}

TEST(Commandes, Statut) {
  Statut s;
  s.workspace = "/w";
  s.model = "m";
  s.ollama_host = "http://h";
  s.tours_max = 40;
  s.run_mode = "smart";
  s.context_char_budget = 500000;
  const std::string frais = formater_statut(s);
  EXPECT_NE(frais.find("\nfenêtre     : 0/500000"), std::string::npos) << frais;
  EXPECT_NE(frais.find("\noutils      : aucun\n"), std::string::npos);
  EXPECT_NE(frais.find("\nsandbox     : non\n"), std::string::npos);
  EXPECT_EQ(frais.find("ask plafond"), std::string::npos);
  s.read_only = true;
  s.sandbox = true;
  s.chars_envoyes = 1234;
  s.ask_char_budget = 9000;
  // With no context budget the window line shows the bare count, 1234, without a slash. The ask
  // ceiling line appears now that its budget is nonzero, and the run mode becomes a dash under
  // read-only although run_mode still holds "smart".
  s.context_char_budget = 0;
  const std::string change = formater_statut(s);
  EXPECT_NE(change.find("\nlecture seule: oui\nrun mode    : —\nsandbox     : oui\n"), std::string::npos)
      << change;
  EXPECT_TRUE(change.ends_with("\nfenêtre     : 1234\nask plafond : 1234/9000")) << change;

  Banc banc;
  const auto statut = banc("/status").sortie;
  EXPECT_EQ(statut.rfind("workspace   : " + banc.ws().string() +
                             "\nmodel       : m\nollama      : http://127.0.0.1:9\n"
                             "client      : local\nlecture seule: non\nrun mode    : smart\n",
                         0),
            0u)
      << statut;
}

TEST(Commandes, FindGrepLsTree) {
  Banc banc;
  // 70 matches against a display limit of 50 leave "20 de plus"; the 31 grep matches below,
  // against a limit of 30, leave 1.
  for (int i = 0; i < 70; ++i) tests::ecrire(banc.ws() / "f" / ("f" + std::to_string(i) + ".py"), "x\n");
  for (int i = 0; i < 31; ++i)
    tests::ecrire(banc.ws() / "g" / ("g" + std::to_string(i) + ".txt"), "a\nTODO b\nc\n");
  const auto find = banc("/find *.py f").sortie;
  EXPECT_EQ(find.rfind("[■] find '*.py' dans f\n  70 résultat(s)\n\n", 0), 0u) << find;
  EXPECT_EQ(lignes_commencant_par(find, "  · "), 50u);
  EXPECT_TRUE(find.ends_with("\n  … et 20 de plus\n\n")) << find;
  const auto grep = banc("/grep todo g").sortie;
  EXPECT_EQ(grep.rfind("[■] grep 'todo' dans g\n  31 occurrence(s)\n\n", 0), 0u) << grep;
  EXPECT_EQ(lignes_commencant_par(grep, "  " + (banc.ws() / "g").string()), 30u) << grep;
  EXPECT_NE(grep.find(".txt:2  TODO b\n"), std::string::npos) << grep;
  EXPECT_TRUE(grep.ends_with("\n  … et 1 de plus\n\n")) << grep;
  EXPECT_EQ(banc("/find \"it's\"").sortie.rfind("[■] find \"it's\" dans .\n", 0), 0u);
  // Single quotes are the default, and a pattern holding just an apostrophe switches to double
  // quotes, as in the check above. With both kinds present it stays in single quotes and escapes
  // the apostrophe, while backslash and line feed are escaped too.
  EXPECT_EQ(detail::citer_motif("a'b\"c\\\n"), "'a\\'b\"c\\\\\\n'");

  const auto ls = banc("/ls f/f1.py");
  EXPECT_EQ(ls.sortie, "");
  EXPECT_FALSE(ls.erreurs.empty());
  EXPECT_EQ(banc("/find").erreurs, "Usage: /find <motif> [where]\n");
  EXPECT_EQ(banc("/grep").erreurs, "Usage: /grep <motif> [where]\n");
  EXPECT_EQ(banc("/read").erreurs, "Usage: /read <fichier>\n");
  // These 160 files push the tree past its size limit, so the output must end with the truncation
  // mark.
  for (int i = 0; i < 160; ++i) tests::ecrire(banc.ws() / "h" / std::to_string(i));
  EXPECT_TRUE(banc("/tree").sortie.ends_with("\n… (tronqué)\n\n"));
  tests::ecrire(banc.ws() / "petit" / "a.txt", "12345");
  EXPECT_EQ(banc("/ls petit").sortie, "[■] " + (banc.ws() / "petit").string() + "\n\n  · a.txt  5o\n\n");
}

TEST(Commandes, PathConfigEtRun) {
  Banc banc;
  // /path moves the current directory of the whole process along with the agent's workspace, so
  // the starting directory is kept here and put back for the tests that follow.
  const fs::path avant = fs::current_path();
  fs::create_directory(banc.ws() / "sous");
  tests::ecrire(banc.ws() / "fichier");
  fs::current_path(banc.ws());
  const auto vers_fichier = banc("/path fichier");
  EXPECT_EQ(vers_fichier.erreurs, "Répertoire introuvable: " + (banc.ws() / "fichier").string() + "\n");
  EXPECT_EQ(banc.agent->workspace(), banc.ws());
  // ws() asks the agent each time, so after /path it would already name the new folder; the old
  // one is copied first.
  const fs::path ancien = banc.ws();
  EXPECT_EQ(banc("/path sous").sortie, "Workspace → " + (ancien / "sous").string() + "\n\n");
  EXPECT_EQ(fs::current_path(), ancien / "sous");
  EXPECT_EQ(banc.agent->workspace(), ancien / "sous");
  fs::current_path(avant);

  EXPECT_EQ(banc("/config list").erreurs, "Sous-commande inconnue — show\n");
  const auto config = banc("/CONFIG").sortie;
  EXPECT_NE(config.find("\nask_char_budget : 0 (0 = désactivé)\n"), std::string::npos) << config;

  EXPECT_EQ(banc("/run AUTO").sortie, "  Mode run → auto\n  Exécute tous les run sans demande.\n\n");
  EXPECT_EQ(banc.session->run_policy->mode(), "auto");
  EXPECT_FALSE(banc.session->confirm_run);
  EXPECT_NE(tests::lire(reglages::chemin_config()).find("\"run_mode\": \"auto\""), std::string::npos);
  // Accepting by pattern generalises the command: "npm install x" is kept as "npm install *",
  // which /run then lists and /run clear removes.
  banc.session->run_policy->appliquer(reglages::Decision::MOTIF, "npm install x");
  EXPECT_EQ(banc("/run").sortie,
            "  Mode run : auto\n  Exécute tous les run sans demande.\n  Motifs session :\n"
            "    · npm install *\n  /run ask|auto|smart  ·  /run clear\n\n");
  EXPECT_EQ(banc("/run clear extra").sortie, "  Motifs de session effacés.\n\n");
  EXPECT_TRUE(banc.session->run_policy->motifs().empty());
  EXPECT_EQ(banc("/run sometimes").erreurs, "Usage : /run [ask|auto|smart|clear]\n");

  Banc lecture(true);
  EXPECT_EQ(lecture("/run ask").erreurs, "Mode lecture seule : /run ignoré.\n");
  EXPECT_EQ(lecture.session->run_policy->mode(), "smart");
}

// A conversation held through the fixture server: six questions, a request answered after an ls call,
// then one with an empty text.
TEST(Commandes, Conversation) {
  FixtureOllama serveur;
  Banc banc(false, nullptr, serveur.hote());
  EXPECT_EQ(banc("/history").sortie, "[■] Historique\n  messages : 1\n  tours    : 0\n  system   : 1\n\n");
  EXPECT_EQ(banc("/plan").sortie, "Aucun plan de tâches.\n\n");
  // The reply is queued before the question is asked, because ask needs it while it runs.
  const auto demander = [&](const std::string& demande, Json reponse) {
    serveur.ajouter(std::move(reponse));
    return banc.agent->ask(demande);
  };
  for (int i = 0; i < 6; ++i)
    demander("question " + std::to_string(i), {{"texte", "réponse\nsur deux lignes"}});
  // One ask uses two replies here: this tool call, then the "vu" that demander queues after it.
  serveur.ajouter({{"appels", {{{"nom", "ls"}, {"arguments", {{"path", "."}}}}}}});
  ASSERT_EQ(demander("liste", {{"texte", "vu"}}), "vu");
  // h is compared with the exports after two more exchanges, so it has to refer to the agent's
  // live history, not to a snapshot.
  const auto& h = banc.agent->historique();
  // 1 system message, 6 × 2 for the questions, then 4 for the list request: user, assistant with
  // the call, tool result, assistant. That makes 17 and puts the tool result at index 15.
  ASSERT_EQ(h.size(), 17u);
  const std::string sortie_ls = h[15]["content"];
  EXPECT_EQ(
      banc("/history show 5").sortie,
      "[■] Derniers 5 message(s)\n\n  assistant: réponse\nsur deux lignes\n  user: liste\n  assistant: \n"
      "  [ls] " +
          support::premiers(sortie_ls, 100) + "…\n  assistant: vu\n\n");
  demander("", {{"texte", "ok"}});
  EXPECT_EQ(banc("/history show 2").sortie, "[■] Derniers 2 message(s)\n\n  user: \n  assistant: ok\n\n");
  // An argument that isn't a number falls back to 10 messages. The second line of "réponse\nsur
  // deux lignes" isn't indented, so it doesn't add to the count.
  EXPECT_EQ(lignes_commencant_par(banc("/history show abc").sortie, "  "), 10u);
  const auto resume = banc("/history").sortie;
  // The empty request added 2 messages to the 17. Turns count user messages, 6 + 1 + 1 = 8, while
  // assistant messages are 9 because the list request produced two.
  EXPECT_TRUE(
      resume.ends_with("  messages : 19\n  tours    : 8\n  assistant : 9\n  system   : 1\n  tool     : 1\n"
                       "  user     : 8\n\n"))
      << "the last user message is empty: " << resume;
  demander("fin", {{"texte", "ok"}});
  EXPECT_TRUE(banc("/history").sortie.ends_with("  user     : 9\n\n  Dernier message:\n  fin\n\n"));

  // The extension picks the format whatever its case: .JSON gives JSON, while .txt below gives
  // Markdown. A relative name lands in the workspace.
  EXPECT_EQ(banc("/export notes.JSON").sortie,
            "Conversation exportée → " + (banc.ws() / "notes.JSON").string() + "\n\n");
  const auto relu = support::lire_json(tests::lire(banc.ws() / "notes.JSON"));
  ASSERT_TRUE(relu);
  EXPECT_EQ(*relu, Json(h));
  EXPECT_EQ(tests::lire(banc.ws() / "notes.JSON"), export_json(h));
  EXPECT_EQ(export_json({Json{{"role", "user"}, {"content", "é"}}}),
            "[\n  {\n    \"role\": \"user\",\n    \"content\": \"é\"\n  }\n]");
  banc("/export notes.txt");
  const std::string markdown = tests::lire(banc.ws() / "notes.txt");
  EXPECT_EQ(markdown, export_markdown(h));
  EXPECT_EQ(markdown.rfind("# Velquin — export conversation\n\n## system\n\n", 0), 0u);
  EXPECT_TRUE(markdown.ends_with("\n## user\n\nfin\n\n## assistant\n\nok\n")) << markdown;
  // A tool message carries its name in the heading and has its content fenced; null content leaves
  // the section empty.
  EXPECT_EQ(export_markdown({Json{{"role", "tool"}, {"tool_name", "ls"}, {"content", "12345"}},
                             Json{{"role", "user"}, {"content", nullptr}}}),
            "# Velquin — export conversation\n\n## tool:ls\n\n```\n12345\n```\n\n## user\n\n\n");
  // Three different failures: a missing parent folder, a device that opens but refuses writes for
  // lack of space, and a target that is itself a directory. The second goes unnoticed if only the
  // opening is checked.
  for (const std::string cible : {"absent/x.md", "/dev/full", "."}) {
    const auto echec = banc("/export " + cible);
    EXPECT_EQ(echec.erreurs.rfind("Export impossible: ", 0), 0u) << cible << echec.erreurs;
  }
  EXPECT_EQ(banc("/history clear").sortie, "Conversation réinitialisée.\n\n");
  // The system message survives the reset, hence 1 and not 0.
  EXPECT_EQ(banc.agent->historique().size(), 1u);
  EXPECT_EQ(banc("/reset").sortie, "Conversation réinitialisée.\n\n");
}

TEST(Commandes, DansLEcran) {
  Banc banc;
  const auto ecran = std::make_shared<tests::EcranEnregistreur>();
  console::brancher_ecran(ecran);
  banc("/pwd");
  banc("/find");
  // The attached screen is shared by the whole process, so it's detached before the checks;
  // otherwise later tests would write to it instead of the streams they capture.
  console::brancher_ecran(nullptr);
  // The screen receives both normal output and errors, one call per line. The empty write is the
  // blank line after /pwd; the usage error has none.
  EXPECT_EQ(ecran->appels(), (std::vector<std::string>{"ecrire " + banc.ws().string(), "ecrire ",
                                                       "ecrire Usage: /find <motif> [where]"}));
}

}  // namespace
}  // namespace velquin::cli::commandes
