#include "velquin/filesystem/operations/passage_proche.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "velquin/support/texte_unicode.hpp"

namespace velquin::filesystem::operations {
namespace {

using Lignes = std::vector<std::string>;

std::string fois(std::string_view motif, int n) {
  std::string texte;
  for (int i = 0; i < n; ++i) texte += motif;
  return texte;
}

// 5000 distinct code points, none of them ASCII: a needle with that many symbols has the position
// lists of a window packed after counting them rather than given a fixed room each.
std::string ideogrammes() {
  std::string texte;
  for (char32_t c = 0x4E00; c < 0x4E00 + 5000; ++c) support::ajouter_point(texte, c);
  return texte;
}

// Expected values worked out from the matching blocks (checked against Python's difflib, which
// implements the same definition).
TEST(RatioSimilarite, BlocsCommunsRecursifs) {
  const struct {
    std::string a, b;
    double attendu;
  } cas[] = {
      {"abcd", "bcde", 6.0 / 8},   // "bcd"
      {"betta", "beta", 8.0 / 9},  // "bet", then "a" on the right
      // Runs "ab" (a0, b2), "bb" (a1, b0), "ba" (a5, b1): the first in a wins and leaves nothing on
      // either side; taking "bb" first would have matched 4.
      {"abbcaba", "bbab", 4.0 / 11},
      {"été", "ete", 2.0 / 6},  // code points, not bytes
      {"", "", 1.0},
      {"abc", "", 0.0},
      // b of 200 code points or more: each letter of "ab" * 100 occurs 100 times, more than 3, so is
      // popular. No run is found; widening from the start of both ranges matches "ab", not "ba".
      {"ab", fois("ab", 100), 4.0 / 202},
      {"ba", fois("ab", 100), 0.0},
      {"aaa", fois("a", 300), 6.0 / 303},
      // "xyz" is found among non-popular code points, then widened over the popular "a"s.
      {"aaxyzaa", fois("a", 100) + "xyz" + fois("a", 100), 14.0 / 210},
      // The bound is |b| / 100 + 1 = 3 at 200: four "q"s are popular, three are not.
      {"qqqq", "zqqqq" + fois("z", 195), 0.0},
      {"qqq", "zqqq" + fois("z", 196), 6.0 / 203},
      // 199 code points: nothing is popular.
      {"qqq", "zqqq" + fois("z", 195), 6.0 / 202},
      // The same popular rule when the needle holds many distinct code points.
      {"qqqq" + ideogrammes(), "zqqqq" + fois("z", 195), 0.0},
      {"qqq" + ideogrammes(), "zqqq" + fois("z", 196), 6.0 / 5203},
      {ideogrammes(), support::premiers(ideogrammes(), 150) + "x", 300.0 / 5151},
  };
  for (const auto& [a, b, attendu] : cas)
    EXPECT_DOUBLE_EQ(ratio_similarite(a, b), attendu) << a << " / " << b.size();
}

std::string passage(const Lignes& lignes, std::size_t premiere) {
  std::string texte;
  for (std::size_t k = premiere; k < std::min(premiere + 15, lignes.size()); ++k)
    texte += (k > premiere ? "\n" : "") + std::to_string(k + 1) + "|" + lignes[k];
  return texte;
}

TEST(Proche, PremiereMeilleureFenetre) {
  Lignes lignes(20, "zzz");
  lignes[4] = "  abc";
  lignes[11] = "abc";
  const struct {
    const char* nom;
    Lignes lignes;
    std::string aiguille;
    std::string attendu;
  } cas[] = {
      {"fichier vide", {}, "abc", ""},
      {"première à égalité, texte non rogné", lignes, "abc", passage(lignes, 2)},
      {"aiguille vide", lignes, "", passage(lignes, 0)},
      {"rien avant la première ligne", {"abc", "x"}, "abc", "1|abc\n2|x"},
      {"fenêtre de deux lignes", {"a", "b", "zzz", "b c", "d"}, "b c\nd", "2|b\n3|zzz\n4|b c\n5|d"},
  };
  for (const auto& [nom, lignes_, aiguille, attendu] : cas)
    EXPECT_EQ(passage_proche(lignes_, aiguille), attendu) << nom;
}

// The line that scoring every window finds, with the passage around it.
std::string passage_par_calcul_complet(const Lignes& lignes, std::string_view aiguille) {
  const std::size_t fenetre =
      1 + static_cast<std::size_t>(std::count(aiguille.begin(), aiguille.end(), '\n'));
  std::size_t meilleure = 0;
  double score_max = -1;
  for (std::size_t i = 0; i < lignes.size(); ++i) {
    std::string bloc;
    for (std::size_t k = i; k < std::min(i + fenetre, lignes.size()); ++k)
      bloc += (k > i ? "\n" : "") + support::rogner(lignes[k]);
    const double score = aiguille.empty() ? 0 : ratio_similarite(aiguille, bloc);
    if (score > score_max) {
      score_max = score;
      meilleure = i;
    }
  }
  return passage(lignes, meilleure >= 2 ? meilleure - 2 : 0);
}

// The search skips windows whose bounds cannot beat the best score so far; it must still find the
// window that scoring every one of them finds. Needles are made up or copied from the file with one
// word changed, short or long enough (200 code points) for popular code points to count.
TEST(Proche, MemeChoixQueLeCalculDeToutesLesFenetres) {
  std::mt19937 alea(42);
  const std::vector<std::string> mots = {"if", "x", "=", "y;", "return", "  ", "{", "}", "f(a)", "é", "b"};
  const auto ligne = [&] {
    std::string texte;
    for (int n = std::uniform_int_distribution(0, 8)(alea); n > 0; --n)
      texte += mots[alea() % mots.size()] + " ";
    return texte;
  };
  Lignes lignes;
  for (int n = 0; n < 120; ++n) lignes.push_back(ligne());
  for (int essai = 0; essai < 24; ++essai) {
    const std::size_t taille = 1 + alea() % 12, copie = alea() % lignes.size();
    std::string aiguille;
    for (std::size_t k = 0; k < taille; ++k) {
      const bool copiee = essai % 2 == 0 && copie + k < lignes.size() && k != taille / 2;
      const std::string texte = support::rogner(copiee ? lignes[copie + k] : ligne());
      if (!texte.empty()) aiguille += (aiguille.empty() ? "" : "\n") + texte;
    }
    EXPECT_EQ(passage_proche(lignes, aiguille), passage_par_calcul_complet(lignes, aiguille)) << aiguille;
  }
}

// Long windows of near-identical lines, where most code points are popular and many windows score
// almost alike, and a needle written in another style, which every window resembles a little: the
// matching is cut short and its bounds consulted late on nearly every window.
TEST(Proche, MemeChoixSurDesLignesRepetitives) {
  std::mt19937 alea(7);
  const auto nombre = [&] { return std::to_string(alea() % 1000); };
  Lignes lignes;
  for (int n = 0; n < 300; ++n)
    lignes.push_back("    resultat_" + std::to_string(n) + " = calcule(" + nombre() + ", '" +
                     std::string(5, static_cast<char>('a' + alea() % 8)) + "')  # étape " +
                     std::to_string(n));
  const std::string etrangere =
      "extern char *tmpnam (char[L_tmpnam]) __THROW __wur;\n#ifdef __USE_MISC\n"
      "/* This is the reentrant variant of `tmpnam'.  */\nextern char *tmpnam_r (char __s[L_tmpnam]);";
  for (int essai = 0; essai < 6; ++essai) {
    const std::size_t copie = alea() % 290;
    std::string aiguille;
    for (std::size_t k = copie; k < copie + 10; ++k) {
      std::string texte = support::rogner(lignes[k]);
      texte[texte.size() / 2] = 'x';
      if (k != copie + 4) aiguille += (aiguille.empty() ? "" : "\n") + texte;
    }
    EXPECT_EQ(passage_proche(lignes, aiguille), passage_par_calcul_complet(lignes, aiguille)) << aiguille;
  }
  EXPECT_EQ(passage_proche(lignes, etrangere), passage_par_calcul_complet(lignes, etrangere));
}

}  // namespace
}  // namespace velquin::filesystem::operations
