/*
 * Checks the three operations a model calls on text files: read_text, write_text and replace_text.
 * Most tests compare the whole JSON result as text, and for edits the file's bytes as well, since
 * a refused edit must leave them alone. An expected refusal, such as a missing file or an
 * ambiguous snippet, comes back as an "error" field, whereas a failed write or invalid UTF-8
 * throws. The last test runs edits on several threads against one file.
 */
#include "velquin/filesystem/operations/texte.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commun/aides_tests.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"

namespace velquin::filesystem::operations {
namespace {

namespace fs = std::filesystem;
using support::Json;

class Texte : public ::testing::Test {
 protected:
  // Built on the resolved folder, like the paths in the results, so that both agree even if the
  // temporary folder is reached through a link.
  fs::path chemin(const std::string& nom) const { return resoudre_absolu(dossier_.chemin()) / nom; }

  void ecrire(const std::string& nom, const std::string& octets) const { tests::ecrire(chemin(nom), octets); }
  std::string lire(const std::string& nom) const { return tests::lire(chemin(nom)); }

  // The result as the model reads it, with the workspace's absolute path written {P}.
  std::string vu(const Json& resultat) const {
    // Comparing the serialised text also fixes the order of the keys and the spacing. The folder's
    // name changes with each run, hence the {P}.
    std::string texte = support::ecrire_json(resultat);
    const std::string absolu = dossier().string();
    for (auto pos = texte.find(absolu); pos != std::string::npos; pos = texte.find(absolu, pos))
      texte.replace(pos, absolu.size(), "{P}");
    return texte;
  }

  fs::path dossier() const { return resoudre_absolu(dossier_.chemin()); }

  tests::DossierTemporaire dossier_;
};

// -- Read window

TEST_F(Texte, FenetreDeLecture) {
  ecrire("a.txt", "un\ndeux\ntrois\nquatre\ncinq\n");
  const struct {
    Json debut, maximum;
    const char* attendu;
  } cas[] = {
      {1, 300,
       R"("start_line": 1, "end_line": 5, "total_lines": 5, "content": "1|un\n2|deux\n3|trois\n4|quatre\n5|cinq", "has_more": false)"},
      {0, 2,
       R"("start_line": 1, "end_line": 2, "total_lines": 5, "content": "1|un\n2|deux", "has_more": true)"},
      {-4, 2,
       R"("start_line": 1, "end_line": 2, "total_lines": 5, "content": "1|un\n2|deux", "has_more": true)"},
      {4, 2,
       R"("start_line": 4, "end_line": 5, "total_lines": 5, "content": "4|quatre\n5|cinq", "has_more": false)"},
      {3, 1, R"("start_line": 3, "end_line": 3, "total_lines": 5, "content": "3|trois", "has_more": true)"},
      {9, 3, R"("start_line": 9, "end_line": 9, "total_lines": 5, "content": "", "has_more": false)"},
      {1, 0, R"("start_line": 1, "end_line": 1, "total_lines": 5, "content": "", "has_more": true)"},
      // Numbers as the model may send them, through clamp_int; nonsense gives the defaults.
      {"2", " 2 ",
       R"("start_line": 2, "end_line": 3, "total_lines": 5, "content": "2|deux\n3|trois", "has_more": true)"},
      {2.9, true,
       R"("start_line": 2, "end_line": 2, "total_lines": 5, "content": "2|deux", "has_more": true)"},
      {"abc", nullptr,
       R"("start_line": 1, "end_line": 5, "total_lines": 5, "content": "1|un\n2|deux\n3|trois\n4|quatre\n5|cinq", "has_more": false)"},
  };
  // The expected texts leave out the path and the outer braces, which are the same for each case
  // and are added here.
  for (const auto& [debut, maximum, attendu] : cas)
    EXPECT_EQ(vu(read_text("a.txt", debut, maximum, dossier())),
              std::string(R"({"path": "{P}/a.txt", )") + attendu + "}")
        << debut << " " << maximum;
}

TEST_F(Texte, LectureDesCasLimites) {
  ecrire("vide.txt", "");
  // Four lines with four different ends: CR LF, form feed, CR and none. The invalid byte 0xff is
  // shown as the replacement character, so a damaged file can still be read, while an edit of one
  // is refused further down.
  ecrire("melange.txt", "a\r\nb\xff\fc\rd");
  EXPECT_EQ(
      vu(read_text("vide.txt", 1, 300, dossier())),
      R"({"path": "{P}/vide.txt", "start_line": 1, "end_line": 1, "total_lines": 0, "content": "", "has_more": false})");
  EXPECT_EQ(read_text("melange.txt", 1, 300, dossier())["content"], "1|a\n2|b\xEF\xBF\xBD\n3|c\n4|d");
  EXPECT_EQ(vu(read_text("absent.txt", 1, 300, dossier())),
            R"({"error": "fichier introuvable: {P}/absent.txt"})");
  // A folder gets the same answer as a missing file.
  EXPECT_EQ(vu(read_text(".", 1, 300, dossier())), R"({"error": "fichier introuvable: {P}"})");
}

// -- Write

TEST_F(Texte, EcritureEtAjout) {
  // The missing folders are created on the way, and bytes counts the UTF-8 bytes, not the
  // characters: "é" is 2.
  EXPECT_EQ(vu(write_text("neuf/sous/f.txt", "é", false, dossier())),
            R"({"written": "{P}/neuf/sous/f.txt", "append": false, "bytes": 2})");
  EXPECT_EQ(vu(write_text("neuf/sous/f.txt", "x\n", false, dossier())),
            R"({"written": "{P}/neuf/sous/f.txt", "append": false, "bytes": 2})");
  // Only the added part is counted, 1 byte for y and 2 for é, not the size of the whole file.
  EXPECT_EQ(vu(write_text("neuf/sous/f.txt", "yé", true, dossier())),
            R"({"written": "{P}/neuf/sous/f.txt", "append": true, "bytes": 3})");
  EXPECT_EQ(lire("neuf/sous/f.txt"), "x\nyé");
  // Appending to a file that doesn't exist creates it.
  write_text("ajout.txt", "premier", true, dossier());
  EXPECT_EQ(lire("ajout.txt"), "premier");
}

TEST_F(Texte, EcritureRefuseeParLeSysteme) {
  ecrire("fichier", "contenu");
  // A regular file stands where a folder is needed, so creating the parent folder fails, and the
  // exception reaches the caller instead of becoming an error field.
  EXPECT_THROW(write_text("fichier/dessous.txt", "x", false, dossier()), fs::filesystem_error);
  fs::create_directory(chemin("dossier"));
  EXPECT_THROW(write_text("dossier", "x", false, dossier()), std::system_error);
  EXPECT_EQ(lire("fichier"), "contenu");
  // The listing shows that neither failure left a temporary file behind.
  std::vector<std::string> noms;
  for (const auto& entree : fs::directory_iterator(dossier()))
    noms.push_back(entree.path().filename().string());
  std::sort(noms.begin(), noms.end());
  EXPECT_EQ(noms, (std::vector<std::string>{"dossier", "fichier"}));
}

// -- Edit

struct CasEdition {
  const char* nom;
  std::optional<std::string> initial;  // nothing: no file
  std::string old, nouveau;
  // Json and not int, because a model may send a bound as text: "3" and " 4 " are accepted, "abc"
  // is refused. 0 or an empty text on both sides means that no range is given.
  Json debut, fin;
  std::string attendu;               // the result, {P} for the workspace
  std::optional<std::string> final;  // nothing: left as it was
};

const std::string CINQ = "l1\nl2\nl3\nl4\nl5\n";
const std::string EDITE = R"({"edited": "{P}/f.txt", "replacements": 1})";
const std::string INDENTE = R"({"edited": "{P}/f.txt", "replacements": 1, "indentation": true})";
// An edit by range reports the lines it replaced; the same edit found by its snippet gives EDITE,
// without them. The difference tells which way an edit was made.
std::string plage(int debut, int fin) {
  return R"({"edited": "{P}/f.txt", "replacements": 1, "start_line": )" + std::to_string(debut) +
         R"(, "end_line": )" + std::to_string(fin) + "}";
}

const CasEdition CAS_EDITION[] = {
    // Snippet found as it is, or once its copied prefixes are gone.
    {"verbatim", "a\nb\nc\n", "b", "B", 0, 0, EDITE, "a\nB\nc\n"},
    {"chevauchement compté une fois", "aaa", "aa", "X", 0, 0, EDITE, "Xa"},
    {"préfixes copiés", "x\nfoo\nbar\ny\n", "2|foo\n3|bar", "FOO\nBAR", 0, 0, EDITE, "x\nFOO\nBAR\ny\n"},
    {"new numéroté partout", "x\nfoo\n", "foo", "2|FOO\n\n3|  BAR", 0, 0, EDITE, "x\nFOO\n\n  BAR\n"},
    {"new numéroté en partie", "x\nfoo\n", "foo", "2|FOO\nBAR", 0, 0, EDITE, "x\n2|FOO\nBAR\n"},
    {"ambigu",
     "x\ny\nx\n",
     "x",
     "z",
     0,
     0,
     R"({"error": "extrait ambigu (2 occurrences) — élargis old", "path": "f.txt"})",
     {}},
    // Indentation forgiven at the ends of lines only.
    {"indentation", "def f():\n    a = 1\n    b = 2\nfin\n", "a = 1\n  b = 2  ", "  A\n  B", 0, 0, INDENTE,
     "def f():\n  A\n  B\nfin\n"},
    {"indentation ambiguë",
     "  a\nb\n\ta\n",
     "a  ",
     "z",
     0,
     0,
     R"({"error": "extrait ambigu (2 occurrences) — élargis old", "path": "f.txt"})",
     {}},
    {"blanc intérieur non pardonné",
     "alpha\nbeta\ngamma\n",
     "be ta",
     "z",
     0,
     0,
     R"({"error": "extrait introuvable", "path": "f.txt", "indice": "copie old depuis ce bloc, sans les numéros", "proche": "1|alpha\n2|beta\n3|gamma"})",
     {}},
    // Ranges.
    {"plage en texte", CINQ, "", "X", "3", " 4 ", plage(3, 4), "l1\nl2\nX\nl5\n"},
    {"plage vidée", CINQ, "", "", 2, 5, plage(2, 5), "l1\n"},
    {"plage confirmée par old", CINQ, "2|l2\n\n3|l3 ", "N\n", 2, 3, plage(2, 3), "l1\nN\nl4\nl5\n"},
    {"plage démentie par old", CINQ, "l4", "Q", 1, 1, EDITE, "l1\nl2\nl3\nQ\nl5\n"},
    {"plage à l'envers", CINQ, "", "X", 5, 0, R"({"error": "plage invalide", "path": "f.txt"})", {}},
    {"plage illisible", CINQ, "", "X", "abc", 2, R"({"error": "plage invalide", "path": "f.txt"})", {}},
    {"plage hors fichier", CINQ, "", "X", 4, 9, R"({"error": "plage hors fichier", "path": "f.txt"})", {}},
    {"extrait vide", CINQ, "", "X", 0, "", R"({"error": "extrait vide"})", {}},
    {"plage sans fichier",
     {},
     "",
     "X",
     1,
     1,
     R"({"error": "fichier introuvable: {P}/f.txt. Il n'existe pas encore : utilise write pour le créer.", "path": "f.txt"})",
     {}},
    {"extrait sans fichier",
     {},
     "x",
     "X",
     0,
     0,
     R"({"error": "fichier introuvable: {P}/f.txt. Il n'existe pas encore : utilise write pour le créer."})",
     {}},
    // Only the replaced stretch changes; inserted lines take the file's line end.
    {"CR LF verbatim", "a\r\nb\r\nc\r\n", "a\nb", "x\ny", 0, 0, EDITE, "x\r\ny\r\nc\r\n"},
    {"CR LF plage", "a\r\nb\r\nc\r\n", "", "B", 2, 2, plage(2, 2), "a\r\nB\r\nc\r\n"},
    {"CR LF indentation", "  a\r\n  b\r\nc\r\n", "a\nb", "A", 0, 0, INDENTE, "A\r\nc\r\n"},
    {"fins mêlées gardées", "a\r\nb\nc\r\nd", "c", "C", 0, 0, EDITE, "a\r\nb\nC\r\nd"},
    {"CR seuls", "a\rb\rc", "b\nc", "B\nC", 0, 0, EDITE, "a\rB\rC"},
};

TEST_F(Texte, Edition) {
  for (const CasEdition& cas : CAS_EDITION) {
    // All cases use the same name, so the file of the previous one has to go first; remove does
    // nothing if there is none.
    fs::remove(chemin("f.txt"));
    if (cas.initial) ecrire("f.txt", *cas.initial);
    EXPECT_EQ(vu(replace_text("f.txt", cas.old, cas.nouveau, cas.debut, cas.fin, dossier())), cas.attendu)
        << cas.nom;
    if (cas.initial) {
      // Without a final text the edit must have been refused, and the file is compared with its
      // initial content.
      EXPECT_EQ(lire("f.txt"), cas.final.value_or(*cas.initial)) << cas.nom;
    }
    // An edit never creates the file: it exists afterwards only if it did before.
    EXPECT_EQ(fs::exists(chemin("f.txt")), cas.initial.has_value()) << cas.nom;
  }
}

TEST_F(Texte, PassageProcheMontreLeTexteDuFichier) {
  std::string contenu;
  for (int n = 1; n <= 40; ++n)
    contenu += n == 20 ? "    valeur = calculer(x)\n" : "ligne " + std::to_string(n) + "\n";
  ecrire("f.txt", contenu);
  const Json resultat = replace_text("f.txt", "7|valeur = calculer(y)", "z", 0, 0, dossier());
  std::string proche;
  for (int n = 18; n <= 32; ++n)
    proche += (n > 18 ? "\n" : "") + std::to_string(n) + "|" +
              (n == 20 ? "    valeur = calculer(x)" : "ligne " + std::to_string(n));
  EXPECT_EQ(resultat["error"], "extrait introuvable");
  EXPECT_EQ(resultat["proche"], proche);
  EXPECT_EQ(lire("f.txt"), contenu);
}

TEST_F(Texte, UTF8InvalideRefuseSansToucherAuFichier) {
  const std::string octets = "a\xff\nb\n";
  ecrire("f.txt", octets);
  EXPECT_THROW(replace_text("f.txt", "b", "B", 0, 0, dossier()), std::runtime_error);
  EXPECT_THROW(replace_text("f.txt", "", "B", 2, 2, dossier()), std::runtime_error);
  EXPECT_EQ(lire("f.txt"), octets);
  // Checks that need no reading still answer first.
  EXPECT_EQ(vu(replace_text("f.txt", "", "B", 5, 0, dossier())),
            R"({"error": "plage invalide", "path": "f.txt"})");
}

TEST_F(Texte, EditionAuTraversDUnLien) {
  ecrire("vrai.txt", "avant\n");
  fs::create_symlink("vrai.txt", chemin("lien.txt"));
  // The change must reach the target while the link stays a link; replacing the file at the link's
  // own path would break it.
  replace_text("lien.txt", "avant", "après", 0, 0, dossier());
  EXPECT_TRUE(fs::is_symlink(chemin("lien.txt")));
  EXPECT_EQ(lire("vrai.txt"), "après\n");
}

// Sub-agents edit on several threads: each edit reads, changes and writes back the whole file, so
// without serialisation one edit can write back a text that lacks another's change.
class ConcurrenceTexte : public Texte {};

TEST_F(ConcurrenceTexte, EditionsSimultaneesDuMemeFichier) {
  // FIN is the mark each edit looks for and puts back after its own line. It must appear exactly
  // once at any moment, or the next edit would find it missing or ambiguous.
  ecrire("f.txt", "début\nFIN\n");
  constexpr int FILS = 4, EDITIONS = 25;
  {
    // The threads are joined when this block ends, so the file is read only after all 100 edits
    // are done.
    std::vector<std::jthread> fils;
    fils.reserve(FILS);
    for (int f = 0; f < FILS; ++f)
      fils.emplace_back([this, f] {
        for (int e = 0; e < EDITIONS; ++e)
          replace_text("f.txt", "FIN\n", "ligne " + std::to_string(f) + "-" + std::to_string(e) + "\nFIN\n",
                       0, 0, dossier());
      });
  }
  const std::string final = lire("f.txt");
  // One missing line means that an edit wrote back a text read before another's change. The line
  // end is part of the search, so that "ligne 1-2" isn't found inside "ligne 1-20".
  for (int f = 0; f < FILS; ++f)
    for (int e = 0; e < EDITIONS; ++e)
      EXPECT_NE(final.find("ligne " + std::to_string(f) + "-" + std::to_string(e) + "\n"), std::string::npos)
          << f << "-" << e;
  EXPECT_EQ(final.substr(final.size() - 4), "FIN\n");
}

}  // namespace
}  // namespace velquin::filesystem::operations
