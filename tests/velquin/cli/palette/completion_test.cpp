/*
 * Feeds partial input lines to the completer and checks what it offers: the inserted texts and
 * their order, the span replaced, and the icon, label and description shown. Banc builds the
 * files, the agent and the session that the completer reads; its textes method reduces the items
 * to their inserted text for the tests that need no more. Tests of spans or display call the
 * completer directly. The last test covers sans_mentions, which works on text alone and needs no
 * session.
 */
#include "velquin/cli/palette/completion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>

#include "commun/aides_tests.hpp"
#include "velquin/cli/commandes/registre.hpp"
#include "velquin/cli/palette/style.hpp"

namespace velquin::cli::palette {
namespace {

using tests::DossierTemporaire;
using tests::VariableTemporaire;

// A session on a small workspace: src/ (main.c, manuel/, util.c), docs/, .cache/, notes.txt,
// README.md; the model server is unreachable.
struct Banc {
  // The session is built on *agent, and the agent works in the folder, so this order of
  // declaration destroys the session first and the folder last.
  DossierTemporaire dossier;
  std::unique_ptr<agent::Agent> agent;
  std::unique_ptr<commandes::Session> session;

  Banc() {
    const auto ws = dossier.chemin();
    for (const char* d : {"src/manuel", "docs", ".cache"}) std::filesystem::create_directories(ws / d);
    for (const char* f : {"src/main.c", "src/util.c", "notes.txt", "README.md"}) tests::ecrire(ws / f);
    agent::OptionsAgent options;
    options.model = "m";
    options.host = "http://127.0.0.1:9";
    agent = agent::Agent::files(ws.string(), std::move(options));
    session = std::make_unique<commandes::Session>(
        commandes::Session{.agent = *agent,
                           .ollama_host = "http://127.0.0.1:9",
                           .plain = true,
                           .confirm_run = false,
                           .run_policy = std::make_shared<reglages::RunPolicy>(),
                           .sandbox = false,
                           .sandbox_backend = ""});
  }

  // The texts the items insert.
  std::vector<std::string> textes(std::string_view ligne, bool tab = false) const {
    std::vector<std::string> vus;
    // A new completer for each call keeps one case from affecting the next. The tab flag tells a
    // menu asked for with Tab from one that opens while typing.
    for (const auto& item : SlashCompleter(*session).get_completions(ligne, tab)) vus.push_back(item.texte);
    return vus;
  }
};

using V = std::vector<std::string>;

TEST(Completion, ContextesEtGenerateurs) {
  const Banc banc;
  struct Cas {
    std::string ligne;
    bool tab;
    V attendus;
  };
  const std::vector<Cas> cas = {
      // Mentions
      {"@src/ma", false, {"@src/manuel/", "@src/main.c "}},
      {"note@sr", true, {}},
      {"/read @", false, {"@docs/", "@src/", "@notes.txt ", "@README.md "}},
      {"lis @docs/ et @", false, {"@docs/", "@src/", "@notes.txt ", "@README.md "}},
      // "/" lines
      {"/h", false, {"/help ", "/history "}},
      {"/model", false, {"/model "}},
      {"/history ", false, {"summary ", "show ", "clear "}},
      {"/history s", false, {"summary ", "show "}},
      {"/model ", false, {"list ", "m "}},
      {"/find *.py ", false, {"docs/", "src/", "notes.txt ", "README.md "}},
      {"/grep TODO sr", false, {"src/"}},
      {"/grep import", false, {"import "}},
      {"/ls sr", false, {"src/"}},
      {"/read src/m", false, {"src/manuel/", "src/main.c "}},
      {"/tools ", false, {}},
      // Shell lines
      {"l", false, {}},
      {"l", true, {"ls ", "ll ", "la "}},
      {"ll -l", false, {"-l ", "-la "}},
      {"head -n ", false, {"10 ", "20 ", "50 "}},
      {"find ", false, {"docs/", "src/"}},
      {"find src ", false, {"-name ", "-iname ", "-type ", "-maxdepth "}},
      {"find src -type ", false, {"f ", "d ", "l "}},
      {"grep ", false, {"TODO ", "FIXME ", "import ", "def ", "class ", "error ", "raise "}},
      {"grep -i TODO s", false, {"src/"}},
      {"cd ", false, {"docs/", "src/"}},
      {"cd .", false, {".cache/"}},
      {"CS src/", false, {"src/manuel/"}},
      {"which mkd", false, {"mkdir "}},
      {"# ls", true, {}},
      {"explique ce code", true, {}},
      {"pwd ", true, {}},
  };
  for (const auto& c : cas) EXPECT_EQ(banc.textes(c.ligne, c.tab), c.attendus) << "« " << c.ligne << " »";
}

// The counts the menus promise: every command for a lone slash, the ten patterns of /find, the eight
// flags of ls, at most 40 environment names.
TEST(Completion, TaillesDesListes) {
  const Banc banc;
  EXPECT_EQ(banc.textes("/").size(), 21u);
  EXPECT_EQ(banc.textes("/find ").size(), 10u);
  EXPECT_EQ(banc.textes("ls -").size(), 8u);
  // A list builds its elements in place and never moves them, so the variables need not be
  // movable, as growing a vector would require.
  std::list<VariableTemporaire> variables;
  // Sets PAVELQUIN_100 to PAVELQUIN_144. Three digits throughout make name order the same as
  // number order, so a cut at 40 keeps 100 to 139.
  for (int i = 0; i < 45; ++i) variables.emplace_back("PAVELQUIN_" + std::to_string(100 + i), "x");
  const V noms = banc.textes("printenv PAVELQUIN_");
  ASSERT_EQ(noms.size(), 40u);
  EXPECT_EQ(noms.front(), "PAVELQUIN_100 ");
  EXPECT_EQ(noms.back(), "PAVELQUIN_139 ");
}

// The commands' table holds each command's handler and icon as plain data: a row missing its handler
// would crash the dispatch, and an icon class the palette does not style would show unstyled.
TEST(Completion, ChaqueCommandeAUneActionEtUneIconeStylee) {
  for (const auto& commande : commandes::COMMANDS) {
    EXPECT_NE(commande.handler, nullptr) << commande.nom;
    // Comparing addresses also catches a name used twice: the lookup returns a single row, so the
    // other row with that name fails.
    EXPECT_EQ(commandes::commande_nommee(commande.nom), &commande) << commande.nom;
    EXPECT_FALSE(commande.icone.empty()) << commande.nom;
    EXPECT_FALSE(commande.categorie.empty()) << commande.nom;
    EXPECT_TRUE(std::ranges::any_of(PALETTE_STYLE, [&](const ClasseStyle& classe) {
      return classe.nom == commande.classe_icone;
    })) << commande.nom;
  }
  // An unknown name gives null, even though "aide" is the word that the description of /help
  // begins with.
  EXPECT_EQ(commandes::commande_nommee("/aide"), nullptr);
}

// What an item shows: its icon between spaces in its class, the label, the description, and the
// span it replaces.
TEST(Completion, FormeDesItems) {
  const Banc banc;
  // rang is the item's place in the menu, and debut the start of the replaced text counted back
  // from the end of the line: "/h" gives -2, "/mcp a" gives -1 as just the "a" is replaced, and
  // "/model " gives 0 since nothing of the next word is typed yet.
  struct Cas {
    std::string ligne;
    std::size_t rang;
    int debut;
    terminal::Fragments affichage;
    std::string meta;
  };
  const std::vector<Cas> cas = {
      {"/h",
       0,
       -2,
       {{"palette-icon-help", " ◈ "}, {"palette-cmd", "/help"}},
       "aide — Aide complète des commandes"},
      {"/mcp a",
       0,
       -1,
       {{"palette-icon-ext", " ＋ "}, {"palette-sub", "add"}},
       "ajouter — Ajouter un serveur (stdio ou --url)"},
      {"/model ", 1, 0, {{"palette-icon-model", " ◇ "}, {"palette-sub", "m"}}, "modèle Ollama ◀ actif"},
      {"/run ",
       0,
       0,
       {{"palette-icon-ext", " • "}, {"palette-sub", "ask"}},
       "ask — Demander avant chaque run"},
      {"/grep ", 2, 0, {{"palette-icon-fs", " ▸ "}, {"palette-sub", "import"}}, "imports"},
      {"ll", 0, -2, {{"palette-icon-path", " ▸ "}, {"palette-cmd", "ll"}}, "alias → ls -la"},
      {"echo", 0, -4, {{"palette-icon-meta", " • "}, {"palette-cmd", "echo"}}, "shell — Afficher du texte"},
      {"ls -", 0, -1, {{"palette-icon-meta", " ⚙ "}, {"palette-sub", "-l"}}, "format long"},
      {"cat sr", 0, -2, {{"palette-icon-dir", " 📂 "}, {"palette-sub", "src/"}}, "répertoire"},
      {"cat no", 0, -2, {{"palette-icon-file", " · "}, {"palette-sub", "notes.txt"}}, "fichier"},
      {"@s", 0, -2, {{"palette-icon-dir", " ▸ "}, {"palette-sub", "@src/"}}, "dossier"},
      {"@é/no", 0, -5, {}, ""},
  };
  for (const auto& c : cas) {
    const auto items = SlashCompleter(*banc.session).get_completions(c.ligne, false);
    // An empty affichage marks a line that must offer nothing; its other expected values are not
    // compared.
    if (c.affichage.empty()) {
      EXPECT_TRUE(items.empty()) << c.ligne;
      continue;
    }
    // Stops the test before the indexing below could read past the end of a menu that is too
    // short.
    ASSERT_GT(items.size(), c.rang) << c.ligne;
    const auto& item = items[c.rang];
    EXPECT_EQ(item.debut, c.debut) << c.ligne;
    ASSERT_EQ(item.affichage.size(), 2u) << c.ligne;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(item.affichage[i].classe, c.affichage[i].classe) << c.ligne;
      EXPECT_EQ(item.affichage[i].texte, c.affichage[i].texte) << c.ligne;
    }
    ASSERT_EQ(item.meta.size(), 1u);
    EXPECT_EQ(item.meta[0].classe, "palette-dim");
    EXPECT_EQ(item.meta[0].texte, c.meta) << c.ligne;
  }
}

// A file name the shell would read otherwise is inserted quoted, so that taking it runs nothing and
// names the file; a quoted name being typed goes on completing, the whole word replaced.
TEST(Completion, NomsCitesPourLeShell) {
  // Here debut has to cover the word as typed, with its quotes and backslashes, or remains of the
  // old quoting would stay in front of the inserted name.
  const Banc banc;
  const auto ws = banc.dossier.chemin();
  for (const char* f : {"rapport$(touch PWNED).txt", "mon dossier/a b.txt", "l'été.md"})
    tests::ecrire(ws / f);
  struct Cas {
    std::string ligne;
    std::string insere;
    int debut;
  };
  const std::vector<Cas> cas = {
      {"cat rap", "'rapport$(touch PWNED).txt' ", -3},
      {"cat l", "'l'\"'\"'été.md' ", -1},
      {"cd mon", "'mon dossier/'", -3},
      {"cat 'mon dossier/'a", "'mon dossier/a b.txt' ", -15},
      {"cat \"mon dossier/a", "'mon dossier/a b.txt' ", -14},
      {"cat mon\\ d", "'mon dossier/'", -6},
      {"/read 'mon dossier/a", "'mon dossier/a b.txt' ", -14},
      {"/grep x 'mon d", "'mon dossier/'", -6},
      {"cat no", "notes.txt ", -2},
  };
  for (const auto& c : cas) {
    const auto items = SlashCompleter(*banc.session).get_completions(c.ligne, false);
    // Each fragment matches a single name, so an extra item would mean that the quoted word was
    // split or read wrongly.
    ASSERT_EQ(items.size(), 1u) << c.ligne;
    EXPECT_EQ(items[0].texte, c.insere) << c.ligne;
    EXPECT_EQ(items[0].debut, c.debut) << c.ligne;
  }
}

// The completer follows the session's workspace: after a change of folder it lists the new one.
TEST(Completion, SuitLEspaceDeLaSession) {
  Banc banc;
  // Built before the folder changes, and kept: the test passes only if the workspace is read again
  // at each request and not stored at construction. Calling textes would hide that, because it
  // makes a new completer.
  const SlashCompleter completer(*banc.session);
  banc.agent->set_workspace((banc.dossier.chemin() / "src").string());
  std::vector<std::string> vus;
  for (const auto& item : completer.get_completions("cat ", false)) vus.push_back(item.texte);
  EXPECT_EQ(vus, (V{"manuel/", "main.c ", "util.c "}));
}

TEST(Completion, SansMentions) {
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"@src/main.c explique", "src/main.c explique"},
      {"écris à note@mail.fr", "écris à note@mail.fr"},
      {"compare @a et\n@b", "compare a et\nb"},
      {"un @ seul", "un @ seul"},
      {"@@x", "@x"},
      {"@", "@"},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(sans_mentions(texte), attendu) << texte;
}

}  // namespace
}  // namespace velquin::cli::palette
