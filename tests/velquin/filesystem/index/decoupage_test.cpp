#include "velquin/filesystem/index/decoupage.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commun/aides_tests.hpp"

namespace velquin::filesystem::index {
namespace {

using namespace std::chrono_literals;

constexpr const char* TABLE =
    "CREATE VIRTUAL TABLE docs USING fts5(path, symbols, body, tokenize='porter unicode61')";

using Rangee = std::array<std::string, 3>;

// Rows that the tokenizer cuts, folds and stems in every way it knows: stems, accents, case, digits,
// punctuation, empty texts, a long text.
std::vector<Rangee> rangees() {
  const char* mots[] = {"running", "Runners", "ran", "Été",    "ÉTÉ",     "naïve",  "café",  "x86_64", "a_b",
                        "c-d",     "e.f",     "ǅ",   "Straße", "ΣΊΣΥΦΟΣ", "日本語", "don't", "",       "42"};
  std::mt19937 hasard(7);
  std::vector<Rangee> resultat;
  for (int i = 0; i < 120; ++i) {
    Rangee rangee;
    for (auto& texte : rangee) {
      for (std::size_t n = hasard() % (i == 5 ? 4000 : 12); n > 0; --n) {
        texte += mots[hasard() % std::size(mots)];
        texte += hasard() % 5 == 0 ? "\n" : " ";
      }
    }
    rangee[0] = "src/f" + std::to_string(i) + ".c";
    resultat.push_back(std::move(rangee));
  }
  resultat[3] = {"", "", ""};
  return resultat;
}

void inserer(Connexion& connexion, const Rangee& rangee) {
  Requete insertion(connexion, "INSERT INTO docs(path, symbols, body) VALUES (?, ?, ?)");
  insertion.lier(1, rangee[0]).lier(2, rangee[1]).lier(3, rangee[2]);
  insertion.ligne();
}

// Every token FTS5 holds, with its row, column and place, then a query's snippets.
std::vector<std::string> contenu(Connexion& connexion) {
  connexion.executer("CREATE VIRTUAL TABLE IF NOT EXISTS vocabulaire USING fts5vocab(docs, 'instance')");
  std::vector<std::string> lignes;
  Requete vocabulaire(connexion,
                      "SELECT term, doc, col, offset FROM vocabulaire ORDER BY doc, col, offset, term");
  while (vocabulaire.ligne()) {
    lignes.push_back(std::string(vocabulaire.texte(0)) + " " + std::string(vocabulaire.texte(1)) + " " +
                     std::string(vocabulaire.texte(2)) + " " + std::string(vocabulaire.texte(3)));
  }
  Requete extraits(
      connexion, "SELECT rowid, snippet(docs, 2, '[', ']', '…', 8) FROM docs WHERE docs MATCH 'run OR ete'");
  while (extraits.ligne())
    lignes.push_back(std::string(extraits.texte(0)) + " " + std::string(extraits.texte(1)));
  return lignes;
}

// Tokens made on two threads and handed to FTS5 give the index FTS5 makes alone, to the place of
// each token; rows not awaited, queries and snippets go through the real tokenizer.
TEST(ConcurrenceDecoupage, JetonsFaitsSurDeuxFilsDonnentLIndexDeFts5) {
  tests::DossierTemporaire dossier;
  const std::vector<Rangee> textes = rangees();

  Connexion seule(dossier.chemin() / "seule.sqlite", 5s);
  seule.executer(TABLE);
  for (const auto& rangee : textes) inserer(seule, rangee);

  Connexion aidee(dossier.chemin() / "aidee.sqlite", 5s);
  DecoupageParallele decoupage(aidee, "porter", {"unicode61"}, 2);
  aidee.executer(TABLE);
  std::vector<std::array<std::optional<Jetons>, 3>> jetons(textes.size());
  {
    std::vector<std::jthread> fils;
    for (std::size_t fil = 0; fil < 2; ++fil) {
      fils.emplace_back([&, fil] {
        for (std::size_t i = fil; i < textes.size(); i += 2)
          for (std::size_t c = 0; c < 3; ++c) jetons[i][c] = decoupage.decouper(fil, textes[i][c]);
      });
    }
  }
  std::size_t attendus = 0;
  for (std::size_t i = 0; i < textes.size(); ++i) {
    // One row in ten comes without its tokens.
    if (i % 10 != 9) {
      std::vector<std::pair<std::string_view, const Jetons*>> avec;
      for (std::size_t c = 0; c < 3; ++c) {
        ASSERT_TRUE(jetons[i][c]) << i;
        avec.emplace_back(textes[i][c], &*jetons[i][c]);
      }
      decoupage.attendre(std::move(avec));
      attendus += 3;
    }
    inserer(aidee, textes[i]);
    decoupage.attendre({});
  }
  EXPECT_EQ(decoupage.repris(), attendus);
  const std::vector<std::string> attendu = contenu(seule);
  ASSERT_GT(attendu.size(), 5000u);
  EXPECT_EQ(contenu(aidee), attendu);
}

// A table whose tokenizer takes other arguments than the tokens were made with never gets them.
TEST(Decoupage, AutresArgumentsNeReprennentRien) {
  tests::DossierTemporaire dossier;
  Connexion connexion(dossier.chemin() / "base.sqlite", 5s);
  DecoupageParallele decoupage(connexion, "porter", {"unicode61"}, 1);
  connexion.executer("CREATE VIRTUAL TABLE docs USING fts5(path, symbols, body, tokenize='porter ascii')");
  const Rangee rangee = {"a.txt", "", "Café"};
  std::array<std::optional<Jetons>, 3> jetons;
  std::vector<std::pair<std::string_view, const Jetons*>> avec;
  for (std::size_t c = 0; c < 3; ++c) {
    jetons[c] = decoupage.decouper(0, rangee[c]);
    avec.emplace_back(rangee[c], &*jetons[c]);
  }
  decoupage.attendre(std::move(avec));
  inserer(connexion, rangee);
  decoupage.attendre({});
  EXPECT_EQ(decoupage.repris(), 0u);
  connexion.executer("CREATE VIRTUAL TABLE vocabulaire USING fts5vocab(docs, 'row')");
  Requete termes(connexion,
                 "SELECT group_concat(term, ' ') FROM (SELECT term FROM vocabulaire ORDER BY term)");
  ASSERT_TRUE(termes.ligne());
  EXPECT_EQ(termes.texte(0), "a café txt");  // the ascii tokenizer keeps the accent, unicode61 drops it
}

TEST(Decoupage, TokenizerInconnu) {
  tests::DossierTemporaire dossier;
  Connexion connexion(dossier.chemin() / "base.sqlite", 5s);
  try {
    DecoupageParallele decoupage(connexion, "absent", {}, 1);
    FAIL() << "aucune erreur";
  } catch (const ErreurIndex& erreur) {
    EXPECT_STREQ(erreur.what(), "tokenizer FTS5 introuvable : absent");
  }
}

}  // namespace
}  // namespace velquin::filesystem::index
