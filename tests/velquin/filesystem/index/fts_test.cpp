/*
 * Exercises the full-text index of a workspace from the outside: files are written to a temporary
 * folder, indexed by a first search, rebuild() or update_paths(), and the JSON answers are
 * compared with the rows expected. A new IndexFTS is often made for a single call, so what one
 * step leaves for the next lies in the database on disk. The first search completes the index;
 * later changes to files reach it through update_paths() or rebuild(). The last tests put the
 * database out of reach, damage it, lock it and share it between threads.
 */
#include "velquin/filesystem/index/fts.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commun/aides_tests.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::filesystem::index {
namespace {

namespace fs = std::filesystem;
using support::Json;
using tests::ecrire;
using namespace std::chrono_literals;

// A set forgets the order of the matches and hides a path listed twice, so tests that care about
// duplicates check "count" as well.
std::set<std::string> chemins(const Json& resultat) {
  std::set<std::string> liste;
  for (const auto& match : resultat.at("matches")) liste.insert(match.at("path").get<std::string>());
  return liste;
}

class IndexFts : public ::testing::Test {
 protected:
  // Each call opens its own IndexFTS, so a search sees what earlier calls stored on disk and
  // nothing kept in memory. A null limit stands for the default, 20 matches.
  Json chercher(const std::string& query, const Json& limit = nullptr) const {
    return IndexFTS(ws()).search(query, limit);
  }
  std::set<std::string> trouves(const std::string& query) const { return chemins(chercher(query)); }
  const fs::path& ws() const { return dossier_.chemin(); }

  // GoogleTest builds a new fixture for each test, so each one starts from an empty workspace that
  // goes away with it.
  tests::DossierTemporaire dossier_;
};

// Quoting each term keeps NEAR or a leading minus from acting as an FTS5 operator, and OR lets a
// file match on one term alone. The number of terms is capped: the fourteen letters a to n come
// out as twelve, a to l.
TEST(FtsQuery, TermesCitesOuRequeteTelleQuelle) {
  const struct {
    const char* query;
    const char* attendu;
  } cas[] = {
      {"parse_config", R"("parse_config")"},
      {"src/main.py", R"("src/main.py")"},  // a path stays one phrase
      {"foo(bar) NEAR baz", R"("foo" OR "bar" OR "NEAR" OR "baz")"},
      {"path:foo", R"("path" OR "foo")"},  // no column filter survives
      {R"("x y" -z*)", R"("x" OR "y" OR "-z")"},
      {"l'été", R"("l" OR "t")"},  // accented letters are not term characters
      {"a b c d e f g h i j k l m n",
       R"("a" OR "b" OR "c" OR "d" OR "e" OR "f" OR "g" OR "h" OR "i" OR "j" OR "k" OR "l")"},
      // Without terms: the query itself, quotes doubled.
      {"éèà", "éèà"},
      {R"(«"»)", R"(«""»)"},
      {"(*)", "(*)"},
  };
  for (const auto& [query, attendu] : cas) EXPECT_EQ(detail::fts_query(query), attendu) << query;
}

TEST_F(IndexFts, PremiereRechercheConstruitLIndexEtRepond) {
  ecrire(ws() / "src/config.py", "import os\n\ndef parse_config(path):\n    return open(path).read()\n");
  ecrire(ws() / "notes.md", "rien ici\n");
  ASSERT_FALSE(fs::exists(chemin_index(ws())));

  const Json resultat = chercher("  parse_config \n");

  EXPECT_TRUE(fs::is_regular_file(ws() / ".velquin/index/fts.sqlite"));
  // The answer repeats the query as it was searched, without the white space around it.
  EXPECT_EQ(resultat.at("query"), "parse_config");
  ASSERT_EQ(resultat.at("count"), 1) << support::ecrire_json(resultat);
  const Json& match = resultat.at("matches")[0];
  // Comparing the written text checks the order of the keys as well as their values. The snippet
  // puts the matched text between « and » and keeps the line ends of the file.
  EXPECT_EQ(support::ecrire_json(match),
            support::ecrire_json(Json{
                {"path", "src/config.py"},
                {"symbols", "parse_config"},
                {"snippet", "import os\n\ndef «parse_config»(path):\n    return open(path).read()\n"},
            }));
  // The order of the keys is part of the answer: an object sorted by key would give count,
  // matches, query.
  std::vector<std::string> cles;
  for (const auto& [cle, valeur] : resultat.items()) cles.push_back(cle);
  EXPECT_EQ(cles, (std::vector<std::string>{"query", "matches", "count"}));
}

TEST_F(IndexFts, RequeteVideOuBlanche) {
  // The last query ends with a no-break space, which must count as blank too. The answer then
  // carries an error and no count, and nothing is thrown.
  for (const char* query : {"", "   ", "\n\t\u00a0"}) {
    EXPECT_EQ(support::ecrire_json(IndexFTS(ws()).search(query)),
              R"({"error": "query vide", "matches": []})");
  }
}

TEST(IndexFtsSymboles, DeclarationsEnDebutDeLigne) {
  std::string cent_x, quatre_vingts_x;
  for (int i = 0; i < 100; ++i) cent_x += "def x():\n";
  for (int i = 0; i < 80; ++i) quatre_vingts_x += i ? " x" : "x";
  // Each é takes two bytes in UTF-8, so a limit counted in bytes would cut this list much earlier
  // than one counted in code points. Thirty names stay below the limit of 80, which leaves the
  // length as the only reason for the cut.
  std::string longs, noms_longs;
  for (int i = 0; i < 30; ++i) {
    longs += "def _éééééééé():\n";
    noms_longs += i ? " _éééééééé" : "_éééééééé";
  }
  const struct {
    std::string texte;
    std::string attendu;
  } cas[] = {
      {"def parse_config(path):\n    pass\n", "parse_config"},
      {"export async function run() {}\n", "run"},
      {"pub fn main() {}\n", ""},  // only export and async may come first
      {"export default function f() {}\n", ""},
      {"x = 1; def inline(): pass\n", ""},
      {"class A:\n    def b(self): pass\nconst c = 1\nlet d\nvar e\n", "A b c d e"},
      {"  interface Vue {}\nstruct S;\ntype T = int\nfunc G()\nasync def h(): pass\n", "Vue S T G h"},
      {"def a():\r\n\r\ndef b():\r\n", "a b"},
      {"\n\n  \n\tdef a(): pass\nx\ndef b", "a b"},  // blank lines before, no final line end
      {"def été(): pass\ndef _privé(): pass\ndef 9x(): pass\n", "_privé"},  // an ASCII letter or _ first
      {"définir\xff\xfe\ndef après_octets(): pass\n", "après_octets"},      // invalid bytes become U+FFFD
      {cent_x, quatre_vingts_x},                                            // the first 80 names only
      {longs, support::premiers(noms_longs, 200)},                          // cut at 200 code points
  };
  for (const auto& [texte, attendu] : cas) {
    tests::DossierTemporaire ws;
    ecrire(ws.chemin() / "f.py", texte);
    // The file's own name is the query: it matches through the path column, so the row comes back
    // even when the text declares no symbol.
    const Json resultat = IndexFTS(ws.chemin()).search("f.py");
    ASSERT_EQ(resultat.at("count"), 1) << texte;
    EXPECT_EQ(resultat.at("matches")[0].at("symbols"), attendu) << texte;
  }
}

TEST_F(IndexFts, SelectionDesFichiers) {
  // The same word goes into all the files, so one search for it lists exactly those that were
  // indexed.
  const std::string commun = "commun\n";
  // README.MD shows that the case of an extension does not matter, .github and src/.cache that a
  // leading dot does not exclude a folder by itself.
  for (const char* nom :
       {"a.py", "README.MD", ".github/workflows/ci.yml", "src/.cache/h.txt", "web/App.svelte"})
    ecrire(ws() / nom, commun);
  // Left out by folder name, at any depth as sous/dist shows, or by file name. image.png holds
  // plain text here, so its name decides and not its content.
  for (const char* nom : {"node_modules/x/index.js", "vendor/lib.go", "build/gen.c", "sous/dist/a.js",
                          ".git/HEAD.txt", ".venv/lib.py", "image.png", "Makefile", "notes.rst"})
    ecrire(ws() / nom, commun);
  // The limit is inclusive: exactly MAX_FICHIER bytes are still indexed, one byte more is not. The
  // common word comes first in both files, so only the size tells them apart.
  ecrire(ws() / "limite.txt", commun + std::string(MAX_FICHIER - commun.size(), 'a'));
  ecrire(ws() / "trop.txt", commun + std::string(MAX_FICHIER + 1 - commun.size(), 'a'));
  tests::DossierTemporaire dehors;
  ecrire(dehors.chemin() / "externe.py", commun);
  ecrire(dehors.chemin() / "dossier/d.py", commun);
  // A link counts when its target lies inside the workspace: lien_dedans.py gets a row of its own
  // beside a.py. The links that lead out, to a file or to a folder, give no row.
  fs::create_symlink(dehors.chemin() / "externe.py", ws() / "lien_dehors.py");
  fs::create_symlink(ws() / "a.py", ws() / "lien_dedans.py");
  fs::create_directory_symlink(dehors.chemin() / "dossier", ws() / "lien_dossier");

  const Json reconstruit = IndexFTS(ws()).rebuild();

  EXPECT_EQ(support::ecrire_json(reconstruit), R"({"indexed": 7, "path": ".velquin/index/fts.sqlite"})");
  EXPECT_EQ(trouves("commun"),
            (std::set<std::string>{"a.py", "README.MD", ".github/workflows/ci.yml", "src/.cache/h.txt",
                                   "web/App.svelte", "limite.txt", "lien_dedans.py"}));
}

TEST_F(IndexFts, Limites) {
  // Forty matches exceed the largest limit, 30, so the count depends on the limit alone.
  for (int i = 0; i < 40; ++i) ecrire(ws() / ("f" + std::to_string(i) + ".txt"), "mot\n");
  // Null, 0 and text that is not a number give the default of 20. Other values become an integer
  // held between 1 and 30: 100 gives 30, -5 gives 1, "12" gives 12, 2.9 gives 2 and true gives 1.
  const struct {
    Json limit;
    std::size_t attendu;
  } cas[] = {{nullptr, 20}, {0, 20},     {100, 30}, {-5, 1},  {7, 7},
             {"12", 12},    {"abc", 20}, {2.9, 2},  {true, 1}};
  for (const auto& [limit, attendu] : cas) {
    const Json resultat = chercher("mot", limit);
    EXPECT_EQ(resultat.at("count"), attendu) << limit;
    EXPECT_EQ(resultat.at("matches").size(), attendu) << limit;
  }
}

TEST_F(IndexFts, RequetesRefuseesParFts5RepondentParLike) {
  // Must be longer than 160 code points for the cut of the snippet to show, and holds accented
  // letters so that a cut counted in bytes would give another text.
  std::string long_corps = "// café, (*p) et «guillemets» : ";
  while (support::nb_caracteres(long_corps) < 300) long_corps += "é";
  ecrire(ws() / "a.c", long_corps);
  ecrire(ws() / "b.c", "int x = 0; é:é\n");
  ecrire(ws() / "c.c", "rien\n");

  // Neither query holds an ASCII term, so FTS5 receives it as it stands and rejects it. The search
  // then looks for the query as a plain substring, and the snippet is the start of the text, at
  // most 160 code points, without « » marks.
  const struct {
    const char* query;  // a syntax error, then an unknown column
    const char* chemin;
    std::string extrait;
  } cas[] = {{"(*", "a.c", support::premiers(long_corps, 160)}, {"é:é", "b.c", "int x = 0; é:é\n"}};
  for (const auto& [query, chemin, extrait] : cas) {
    const Json resultat = chercher(query);
    ASSERT_EQ(resultat.at("count"), 1) << query;
    EXPECT_EQ(resultat.at("matches")[0].at("path"), chemin) << query;
    EXPECT_EQ(resultat.at("matches")[0].at("snippet"), extrait) << query;
  }
}

// Whatever the query holds, the search must answer rather than throw. NEAR(foo bar, 2) shows how
// the terms work: it becomes NEAR, foo, bar and 2 joined by OR, so a.py matches by foo and b.md by
// its word NEAR.
TEST_F(IndexFts, EntreesHostilesDonnentLeResultatAttendu) {
  ecrire(ws() / "a.py", "def foo(): return bar\n");
  ecrire(ws() / "b.md", "café NEAR près (*) \"citation\" à\n");
  ecrire(ws() / "c.txt", "path and column\n");
  using Chemins = std::set<std::string>;
  const struct {
    std::string query;
    Chemins attendu;
  } cas[] = {
      {"\"foo", {"a.py"}},
      {"foo\"bar\"", {"a.py"}},
      {"((foo", {"a.py"}},
      {"NEAR(foo bar, 2)", {"a.py", "b.md"}},
      {"foo AND NOT bar", {"a.py", "c.txt"}},  // operators become terms: "and" is in c.txt
      {"path:foo", {"a.py", "c.txt"}},
      {"{path}: citation", {"b.md", "c.txt"}},
      {"foo*", {"a.py"}},
      {"*", {"b.md"}},    // LIKE %*%
      {"(*)", {"b.md"}},  // LIKE %(*)%
      {"\"", {}},         // an empty phrase matches nothing
      {"éèà", {}},
      {"à", {"a.py", "b.md"}},  // handed to FTS5 as it is, diacritics removed: the token "a"
      {"été", {}},              // its only term is "t"
      {std::string(10000, 'x'), {}},
      {std::string(10000, '('), {}},
      {[] {
         std::string e;
         for (int i = 0; i < 10000; ++i) e += "é";
         return e;
       }(),
       {}},
      {std::string("fo\0o", 4), {}},
      {"\xff\xfe", {}},
  };
  for (const auto& [query, attendu] : cas) {
    Json resultat;
    // The query is cut to 40 bytes in the messages, since some cases are 10000 characters long.
    ASSERT_NO_THROW(resultat = chercher(query)) << query.substr(0, 40);
    EXPECT_EQ(chemins(resultat), attendu) << query.substr(0, 40);
    EXPECT_EQ(resultat.at("count"), resultat.at("matches").size());
  }
}

TEST_F(IndexFts, MisesAJourSansReconstruction) {
  ecrire(ws() / "a.py", "ancien\n");
  ecrire(ws() / "dit \"oui\".py", "citation\n");
  ecrire(ws() / "gros.txt", "gros\n");
  ASSERT_EQ(chercher("ancien").at("count"), 1);  // the complete index
  ecrire(ws() / "nouveau.py", "apparu\n");
  ASSERT_TRUE(trouves("apparu").empty());  // a complete index is not rebuilt by a search

  ecrire(ws() / "a.py", "modifie\n");
  ecrire(ws() / "gros.txt", std::string(MAX_FICHIER + 1, 'g'));
  // The four updates are nouveau.py, a.py given by its absolute path, and the quoted name counted
  // twice. The oversized file, the two paths outside the workspace, the absent file and the name
  // with a null byte add nothing; cut at that byte, the last one would pass for a.py and make
  // five.
  const Json mise_a_jour = IndexFTS(ws()).update_paths(
      {"nouveau.py", (ws() / "a.py").string(), "dit \"oui\".py", "dit \"oui\".py", "gros.txt",
       "../ailleurs.py", "/etc/hostname", "absent.py", std::string("a.py\0.md", 8)});

  EXPECT_EQ(support::ecrire_json(mise_a_jour), R"({"updated": 4})");
  EXPECT_EQ(trouves("apparu"), std::set<std::string>{"nouveau.py"});
  EXPECT_TRUE(trouves("ancien").empty());
  EXPECT_EQ(trouves("modifie"), std::set<std::string>{"a.py"});
  EXPECT_EQ(chercher("citation").at("count"), 1);  // updated twice, listed once
  EXPECT_TRUE(trouves("gros").empty());            // grown past the limit: left the index

  // A file that has gone loses its row but is not counted, so the answer is 0 although the index
  // has changed.
  fs::remove(ws() / "nouveau.py");
  EXPECT_EQ(support::ecrire_json(IndexFTS(ws()).update_paths({"nouveau.py"})), R"({"updated": 0})");
  EXPECT_TRUE(trouves("apparu").empty());
}

// An index born from an edit holds one file; the first search must still see the whole workspace.
TEST_F(IndexFts, IndexPartielCompleteALaPremiereRecherche) {
  ecrire(ws() / "edite.py", "premier\n");
  ecrire(ws() / "autre.py", "second\n");
  ASSERT_EQ(support::ecrire_json(IndexFTS(ws()).update_paths({"edite.py"})), R"({"updated": 1})");

  // autre.py was not given to update_paths(), so finding it shows that this search indexed the
  // whole workspace.
  EXPECT_EQ(trouves("second"), std::set<std::string>{"autre.py"});
  EXPECT_EQ(trouves("premier"), std::set<std::string>{"edite.py"});

  // rebuild() records its pass too: a file added afterwards is not picked up by a search.
  IndexFTS(ws()).rebuild();
  ecrire(ws() / "tardif.py", "tardif\n");
  EXPECT_TRUE(trouves("tardif").empty());
}

// Each obstacle must surface as an ErreurIndex that names the cause, not as an empty result. The
// message is looked for as a substring, so other text may surround it.
TEST_F(IndexFts, BaseInutilisable) {
  const struct {
    const char* nom;
    std::function<void(const fs::path&)> preparer;
    const char* message;
  } cas[] = {
      {"octets quelconques", [](const fs::path& w) { ecrire(chemin_index(w), std::string(8192, '\x5a')); },
       "file is not a database"},
      {".velquin est un fichier", [](const fs::path& w) { ecrire(w / ".velquin", "x"); },
       "impossible de créer le dossier de l'index"},
      {"fts.sqlite est un dossier", [](const fs::path& w) { fs::create_directories(chemin_index(w)); },
       "unable to open database file"},
  };
  for (const auto& [nom, preparer, message] : cas) {
    tests::DossierTemporaire ws;
    ecrire(ws.chemin() / "a.py", "x\n");
    // Runs before the first IndexFTS, so the search meets the obstacle while it opens or creates
    // the database.
    preparer(ws.chemin());
    try {
      IndexFTS(ws.chemin()).search("x");
      ADD_FAILURE() << nom << " : aucune exception";
    } catch (const ErreurIndex& erreur) {
      EXPECT_NE(std::string(erreur.what()).find(message), std::string::npos) << nom << " : " << erreur.what();
    }
  }
}

// Whichever of .velquin, its index folder or the database file is a link out, the index refuses to
// open there and nothing appears at the link's target.
TEST(IndexFtsLiens, DossierOuBaseEnLienVersLExterieur) {
  for (const char* lien : {".velquin", ".velquin/index", ".velquin/index/fts.sqlite"}) {
    tests::DossierTemporaire ws, dehors;
    ecrire(ws.chemin() / "a.py", "x\n");
    // For the two folders the link leads to the outside folder itself. For the database it leads
    // to an existing empty file, which SQLite would accept as a new database if the link were
    // followed.
    const bool fichier = std::string(lien).ends_with(".sqlite");
    if (fichier) ecrire(dehors.chemin() / "cible.sqlite");
    // create_symlink needs the parent folder to exist; for .velquin that is the workspace itself.
    fs::create_directories((ws.chemin() / lien).parent_path());
    fs::create_symlink(fichier ? dehors.chemin() / "cible.sqlite" : dehors.chemin(), ws.chemin() / lien);
    EXPECT_THROW(IndexFTS(ws.chemin()).search("x"), ErreurIndex) << lien;
    std::vector<fs::path> contenu(fs::recursive_directory_iterator(dehors.chemin()), {});
    EXPECT_EQ(contenu.size(), fichier ? 1u : 0u) << lien;
    if (fichier) {
      // Still zero bytes: creating a table through the link would have written pages here.
      EXPECT_EQ(fs::file_size(dehors.chemin() / "cible.sqlite"), 0u);
    }
  }
}

TEST_F(IndexFts, BaseEndommageeApresCreation) {
  ecrire(ws() / "a.py", "x\n");
  const IndexFTS index(ws());
  ASSERT_EQ(index.search("x").at("count"), 1);
  // Overwrites the database behind an object that has already used it: its earlier success must
  // not hide the damage. rebuild() fails as well and does not replace the file.
  ecrire(chemin_index(ws()), std::string(65536, '\x5a'));
  EXPECT_THROW(index.search("x"), ErreurIndex);
  EXPECT_THROW(index.update_paths({"a.py"}), ErreurIndex);
  EXPECT_THROW(index.rebuild(), ErreurIndex);
}

// The busy timeout is shortened through the constructor so that the test waits 300 ms, not 30 s.
TEST_F(IndexFts, BaseVerrouilleeParUneAutreConnexion) {
  ecrire(ws() / "a.py", "x\n");
  const IndexFTS index(ws(), 300ms);
  // Completes the index before the lock is taken, so the operations below meet a lock on a
  // finished database and not a failed creation.
  ASSERT_EQ(index.search("x").at("count"), 1);
  Connexion autre(chemin_index(ws()), 0ms);
  // EXCLUSIVE takes the lock at once, while a plain BEGIN would wait for the first statement that
  // needs it.
  autre.executer("BEGIN EXCLUSIVE");
  const std::function<void()> operations[] = {
      [&] { index.search("x"); }, [&] { index.update_paths({"a.py"}); }, [&] { index.rebuild(); }};
  for (const auto& operation : operations) {
    const auto debut = std::chrono::steady_clock::now();
    try {
      operation();
      ADD_FAILURE() << "aucune exception";
    } catch (const ErreurIndex& erreur) {
      EXPECT_EQ(erreur.code_primaire(), SQLITE_BUSY);
      EXPECT_EQ(std::string(erreur.what()), "database is locked");
    }
    // The lower bound shows that the operation waited out its timeout and did not give up at the
    // first refusal.
    EXPECT_GE(std::chrono::steady_clock::now() - debut, 300ms);
  }
  autre.executer("ROLLBACK");
  // The same object works again once the lock is gone, so a refused operation leaves it usable.
  EXPECT_EQ(index.search("x").at("count"), 1);
}

TEST_F(IndexFts, UnVerrouBrefEstAttendu) {
  ecrire(ws() / "a.py", "x\n");
  const IndexFTS index(ws(), 10s);
  ASSERT_EQ(index.search("x").at("count"), 1);
  Connexion autre(chemin_index(ws()), 0ms);
  autre.executer("BEGIN EXCLUSIVE");
  // Declared after autre on purpose: the thread is joined by its destructor before the connection
  // it uses by reference is destroyed. The lock lasts 200 ms against a timeout of 10 s, so the
  // update waits and then succeeds.
  std::jthread liberer([&] {
    std::this_thread::sleep_for(200ms);
    autre.executer("ROLLBACK");
  });
  EXPECT_EQ(support::ecrire_json(index.update_paths({"a.py"})), R"({"updated": 1})");
}

// Many lots on the reading threads: every file in its own row with its own symbols, and a file too
// large for the index in none.
TEST(ConcurrenceIndexFts, ReconstructionSurPlusieursFils) {
  tests::DossierTemporaire dossier;
  const fs::path& ws = dossier.chemin();
  constexpr int FICHIERS = 400;
  // Folder, name and content all derive from i, so a mix-up between threads would show: file 200
  // is d4/f200.py, since 200 % 7 is 4, and declares fonction_200.
  for (int i = 0; i < FICHIERS; ++i) {
    const std::string n = std::to_string(i);
    ecrire(ws / ("d" + std::to_string(i % 7)) / ("f" + n + ".py"),
           "def fonction_" + n + "():\n    return " + n + "\n");
  }
  ecrire(ws / "gros.txt", std::string(MAX_FICHIER + 1, 'x'));
  const Json reconstruit = IndexFTS(ws).rebuild();
  EXPECT_EQ(reconstruit.at("indexed"), FICHIERS);
  // Samples both ends and the middle of the numbering. Whole tokens are compared, so fonction_1
  // does not bring in fonction_199.
  for (const int i : {0, 1, 199, 200, 399}) {
    const std::string n = std::to_string(i);
    const Json trouve = IndexFTS(ws).search("fonction_" + n);
    ASSERT_EQ(trouve.at("count"), 1) << n;
    EXPECT_EQ(trouve.at("matches")[0].at("path"), "d" + std::to_string(i % 7) + "/f" + n + ".py");
    EXPECT_EQ(trouve.at("matches")[0].at("symbols"), "fonction_" + n);
  }
}

TEST(ConcurrenceIndexFts, MisesAJourEtRecherchesSimultanees) {
  tests::DossierTemporaire dossier;
  const fs::path& ws = dossier.chemin();
  for (int i = 0; i < 20; ++i) ecrire(ws / ("base" + std::to_string(i) + ".py"), "socle\n");
  constexpr int FILS = 4, TOURS = 15;
  // Shared by the threads, hence atomic; it is read once they have been joined.
  std::atomic<int> echecs{0};
  {
    // Leaving the enclosing block joins the threads, so the checks after it see the index once all
    // updates are done.
    std::vector<std::jthread> fils;
    fils.reserve(FILS);
    for (int f = 0; f < FILS; ++f) {
      fils.emplace_back([&, f] {
        const std::string nom = "fil" + std::to_string(f) + ".py";
        for (int t = 0; t < TOURS; ++t) {
          try {
            // Holds the thread and the turn, as in valeur2x7, so a hit can come only from this
            // thread's file as written in this turn.
            const std::string mot = "valeur" + std::to_string(f) + "x" + std::to_string(t);
            ecrire(ws / nom, mot + "\n");
            IndexFTS(ws).update_paths({nom});
            if (chemins(IndexFTS(ws).search(mot)) != std::set<std::string>{nom}) ++echecs;
            // These files do not change, so the other threads' updates must not hide any of them.
            // Twenty is also the default limit, so the count can just reach it.
            if (IndexFTS(ws).search("socle").at("count") != 20) ++echecs;
          } catch (const std::exception& erreur) {
            // Caught inside the thread, because an exception that leaves a thread's function ends
            // the whole program.
            ADD_FAILURE() << erreur.what();
            ++echecs;
          }
        }
      });
    }
  }
  EXPECT_EQ(echecs, 0);
  for (int f = 0; f < FILS; ++f) {
    const std::string nom = "fil" + std::to_string(f) + ".py";
    const std::string dernier = "valeur" + std::to_string(f) + "x" + std::to_string(TOURS - 1);
    EXPECT_EQ(chemins(IndexFTS(ws).search(dernier)), std::set<std::string>{nom});
    // The name finds the row through the path column: a single hit after fifteen updates shows
    // that each one replaced the row instead of adding another.
    EXPECT_EQ(IndexFTS(ws).search(nom).at("count"), 1) << nom;
  }
}

}  // namespace
}  // namespace velquin::filesystem::index
