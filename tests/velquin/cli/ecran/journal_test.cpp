/*
 * Checks how a text log is split, wrapped, scrolled and selected, against exact expected values.
 * Splitting and wrapping are free functions run over tables of cases; the other tests drive a
 * Journal, mostly through a helper that makes the calls of one drawing: wrap to a width, find the
 * first visible piece, record the height and blank fill. The paging and mouse selection tests draw
 * first, because page sizes and screen rows are worked out from the recorded view.
 */
#include "velquin/cli/ecran/journal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquin::cli::ecran {
namespace {

const std::string ROUGE = "\x1b[31m";
const std::string VERT = "\x1b[32m";
const std::string RAZ = "\x1b[0m";

// Each new line starts with every colour code still open, in order, until a reset clears them: red
// and bold opened before "a" are repeated before "b", but "c" gets none.
TEST(Journal, DecoupageReporteLesCouleursOuvertes) {
  struct Cas {
    std::string nom, texte;
    std::vector<std::string> attendues;
  };
  const std::vector<Cas> cas = {
      {"sans couleur", "a\nb", {"a", "b"}},
      {"dernière ligne vide gardée", "a\n", {"a", ""}},
      {"couleur ouverte avant le saut", ROUGE + "a\nb" + RAZ, {ROUGE + "a", ROUGE + "b" + RAZ}},
      {"couleurs cumulées puis fermées",
       ROUGE + "\x1b[1ma\n" + RAZ + "b\nc",
       {ROUGE + "\x1b[1ma", ROUGE + "\x1b[1m" + RAZ + "b", "c"}},
      {"ESC sans m avant le saut : texte ordinaire", "\x1b[3\nx", {"\x1b[3", "x"}},
  };
  for (const auto& c : cas) EXPECT_EQ(ecran::decouper_lignes(c.texte), c.attendues) << c.nom;
}

// Width counts cells, so escape codes take no room, and a piece that is cut ends with a reset.
// Unlike the splitting above, only the last colour is repeated: red then green continues with
// green alone.
TEST(Journal, EnveloppeAuxCellulesEtGardeLaDerniereCouleur) {
  struct Cas {
    std::string nom, ligne;
    int largeur;
    std::vector<std::string> attendues;
  };
  const std::vector<Cas> cas = {
      {"sous 8 colonnes : entière", "abcdefghijkl", 7, {"abcdefghijkl"}},
      {"coupe simple", "abcdefghij", 8, {"abcdefgh" + RAZ, "ij"}},
      {"la suite reprend la dernière couleur",
       ROUGE + "abcd" + VERT + "efghij",
       8,
       {ROUGE + "abcd" + VERT + "efgh" + RAZ, VERT + "ij"}},
      {"caractères larges : 2 cellules", "日本語日本", 8, {"日本語日" + RAZ, "本"}},
      {"ligne vide : une pièce vide", "", 10, {""}},
      {"pile à la largeur : pas de pièce vide", "abcdefgh", 8, {"abcdefgh"}},
  };
  for (const auto& c : cas) EXPECT_EQ(ecran::envelopper(c.ligne, c.largeur), c.attendues) << c.nom;
}

ecran::Journal journal_de(int lignes) {
  ecran::Journal journal;
  for (int i = 1; i <= lignes; ++i) journal.ajouter("ligne " + std::to_string(i));
  return journal;
}

// The view as a drawing sees it: the lines at this width, the origin, the height remembered.
std::size_t vue(ecran::Journal& journal, int largeur, int hauteur) {
  const std::size_t n = journal.fragments(largeur);
  const std::size_t debut = journal.debut_pour(n, hauteur);
  // Blank rows exist only while following with fewer pieces than rows: 3 pieces in 10 rows give 7,
  // 95 in 29 give 0.
  journal.noter_vue(
      hauteur, journal.suit() && n < static_cast<std::size_t>(hauteur) ? hauteur - static_cast<int>(n) : 0);
  return debut;
}

TEST(Journal, VueSuitLaFinDefileEtRevient) {
  ecran::Journal journal = journal_de(95);
  // Following puts the last piece on the last row: 95 - 29 = 66.
  EXPECT_EQ(vue(journal, 40, 29), 66u);
  EXPECT_FALSE(journal.decale());
  journal.defiler(ecran::Journal::PAS_MOLETTE);
  EXPECT_EQ(vue(journal, 40, 29), 63u);
  EXPECT_TRUE(journal.decale());
  journal.ajouter("nouvelle");  // the reader stays where he is
  EXPECT_EQ(vue(journal, 40, 29), 63u);
  // A page is the recorded height less one row: 63 - 28 = 35.
  journal.page(true);
  EXPECT_EQ(vue(journal, 40, 29), 35u);
  journal.defiler(1000);
  EXPECT_EQ(vue(journal, 40, 29), 0u);
  journal.page(false);
  journal.page(false);
  journal.page(false);
  // Three pages down from 0 would reach 84, but the origin stops at 96 - 29 = 67.
  EXPECT_EQ(vue(journal, 40, 29), 67u);
  EXPECT_TRUE(journal.suit()) << "reaching the end follows again";
  EXPECT_FALSE(journal.decale());
}

TEST(Journal, JournalCourtNeDefilePasEtLaisseUnBlancAuDessus) {
  ecran::Journal journal = journal_de(3);
  EXPECT_EQ(vue(journal, 40, 10), 0u);
  EXPECT_EQ(journal.pad(), 7);
  journal.defiler(3);
  EXPECT_TRUE(journal.suit());
  EXPECT_FALSE(journal.decale());
}

TEST(Journal, RedimensionReenveloppeToutEtSuitToujours) {
  ecran::Journal journal;
  journal.ajouter(std::string(30, 'x'));
  journal.ajouter(std::string(10, 'y'));
  EXPECT_EQ(journal.fragments(20), 3u);
  EXPECT_EQ(journal.fragments(10), 4u);
  // At width 10, pieces 0 to 2 are the 30 x and piece 3 is the y line; at width 20, piece 2 was
  // the y line.
  EXPECT_EQ(journal.origine(2), 0u);
  EXPECT_EQ(journal.origine(3), 1u);
  EXPECT_EQ(vue(journal, 10, 2), 2u);
  journal.remplacer(0, "court");
  EXPECT_EQ(journal.fragments(10), 2u) << "a changed line is wrapped again";
  EXPECT_EQ(journal.affichee(0), "court");
}

TEST(Journal, SelectionSurPlusieursLignes) {
  ecran::Journal journal;
  journal.ajouter(ROUGE + "première" + RAZ);
  journal.ajouter("deuxième");
  journal.ajouter("troisième");
  vue(journal, 40, 5);  // two blank rows above the lines
  ASSERT_EQ(journal.pad(), 2);
  EXPECT_EQ(journal.position(0, 7), (Position{0, 0})) << "in the blank fill: start of the first line";
  EXPECT_EQ(journal.position(9, 3), (Position{2, 9})) << "past the last line: its end";
  journal.commencer_selection(*journal.position(2, 3));
  journal.etendre_selection(*journal.position(4, 5));
  EXPECT_EQ(journal.texte_selection(), "mière\ndeuxième\ntrois");
  // A line selected through its break ends at FIN_DE_LIGNE; on the last line the end is exclusive,
  // so 0 to 5 covers "trois".
  EXPECT_EQ(journal.bornes_ligne(0), (std::pair{3, ecran::Journal::FIN_DE_LIGNE}));
  EXPECT_EQ(journal.bornes_ligne(2), (std::pair{0, 5}));
  // Dragged backwards: the same range.
  journal.commencer_selection(*journal.position(4, 5));
  journal.etendre_selection(*journal.position(2, 3));
  EXPECT_EQ(journal.texte_selection(), "mière\ndeuxième\ntrois");
  // The end is back on the anchor, so the range is empty: that counts as a click and leaves
  // nothing selected.
  journal.etendre_selection(*journal.position(4, 5));
  EXPECT_TRUE(journal.clic());
  EXPECT_EQ(journal.texte_selection(), "");
  EXPECT_FALSE(journal.bornes_ligne(2));
}

}  // namespace
}  // namespace velquin::cli::ecran
