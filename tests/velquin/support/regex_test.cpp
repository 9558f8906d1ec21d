#include "velquin/support/regex.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velquin::support {
namespace {

using Plages = std::vector<std::pair<std::size_t, std::size_t>>;

Plages plages(const Regex& regex, std::string_view sujet) {
  Plages resultat;
  for (const auto& c : regex.toutes(sujet)) resultat.emplace_back(c.debut, c.fin);
  return resultat;
}

struct CasRecherche {
  const char* motif;
  unsigned options;
  const char* sujet;
  std::optional<std::string> attendu;  // the first match's text
};

// Each row was checked against Python's re module, whose behaviour the patterns are written for.
const CasRecherche CAS_RECHERCHE[] = {
    // Word boundaries and classes follow Unicode, not bytes.
    {R"(\bfail\b)", Regex::aucune, "failed", std::nullopt},
    {R"(\bfail\b)", Regex::aucune, "fail.", "fail"},
    {R"(\bfail\b)", Regex::aucune, "éfail", std::nullopt},  // é is a word character
    {R"(\bfail\b)", Regex::aucune, "«fail»", "fail"},
    {R"(\w+)", Regex::aucune, "  ÉCHEC_1 x", "ÉCHEC_1"},
    {R"(\d+)", Regex::aucune, "n°٣4", "٣4"},
    {R"(a\sb)", Regex::aucune, "a\u00a0b", "a\u00a0b"},
    // Caseless matching folds accented letters.
    {"échec", Regex::insensible, "ÉCHEC total", "ÉCHEC"},
    {"échec", Regex::aucune, "ÉCHEC total", std::nullopt},
    {"(?i)Über", Regex::aucune, "über", "über"},
    // Look-behind, anchors and the dot.
    {R"((?<=é)\d+)", Regex::aucune, "a12 é34", "34"},
    {R"(^b)", Regex::aucune, "a\nb", std::nullopt},
    {R"(^b)", Regex::multiligne, "a\nb", "b"},
    {R"(a$)", Regex::aucune, "a\n", "a"},
    {R"(a\z)", Regex::aucune, "a\n", std::nullopt},
    {"a.b", Regex::aucune, "a\nb", std::nullopt},
    {"a.b", Regex::point_tout, "a\nb", "a\nb"},
    {"A.B", Regex::point_tout | Regex::insensible, "xa\nb", "a\nb"},
    // Invalid UTF-8 in the subject neither fails nor matches a character.
    {R"(\w+)", Regex::aucune, "\377\376abc\303", "abc"},
    {"a.c", Regex::aucune, "a\377c", std::nullopt},
    {"a[^x]c", Regex::aucune, "a\377c", std::nullopt},
    {"\xc3\xa9t\xc3\xa9", Regex::aucune, "\xe9t\xe9 \xc3\xa9t\xc3\xa9", "été"},
};

TEST(Regex, PremiereCorrespondance) {
  for (const auto& cas : CAS_RECHERCHE) {
    SCOPED_TRACE(std::string("motif ") + cas.motif + " sur " + cas.sujet);
    const Regex regex(cas.motif, cas.options);
    const auto trouvee = regex.chercher(cas.sujet);
    ASSERT_EQ(trouvee.has_value(), cas.attendu.has_value());
    EXPECT_EQ(regex.trouve(cas.sujet), cas.attendu.has_value());
    if (trouvee) {
      EXPECT_EQ(trouvee->texte(cas.sujet), *cas.attendu);
    }
  }
}

TEST(Regex, GroupesEtDepart) {
  const Regex regex(R"((a)|(b))");
  const auto c = regex.chercher("xb");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->groupe("xb", 0), "b");
  EXPECT_EQ(c->groupe("xb", 1), std::nullopt);  // took no part
  EXPECT_EQ(c->groupe("xb", 2), "b");
  EXPECT_EQ(c->groupe("xb", 3), std::nullopt);  // no such group

  // Starting further on still lets look-behind see what comes before.
  const Regex apres_a("(?<=a)b");
  const auto d = apres_a.chercher("abab", 2);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->debut, 3u);
  EXPECT_FALSE(apres_a.chercher("ab", 3));
}

TEST(Regex, ToutesCommeFinditer) {
  struct Cas {
    const char* motif;
    unsigned options;
    std::string sujet;
    Plages attendu;
  } const cas_toutes[] = {
      // An empty match may follow a non-empty one at the same place, never another empty one.
      {"x*", Regex::aucune, "abxd", {{0, 0}, {1, 1}, {2, 3}, {3, 3}, {4, 4}}},
      {R"(\b)", Regex::aucune, "a::bc", {{0, 0}, {1, 1}, {3, 3}, {5, 5}}},
      // After an empty match the search steps over a whole code point, or one invalid byte.
      {"", Regex::aucune, "é", {{0, 0}, {2, 2}}},
      {"", Regex::aucune, "\xff\xfe", {{0, 0}, {1, 1}, {2, 2}}},
      {R"(^\w+)", Regex::multiligne, "ab\ncd\n\nef", {{0, 2}, {3, 5}, {7, 9}}},
      {"aa", Regex::aucune, "aaaaa", {{0, 2}, {2, 4}}},
  };
  for (const auto& cas : cas_toutes) {
    SCOPED_TRACE(std::string("motif ") + cas.motif + " sur " + cas.sujet);
    EXPECT_EQ(plages(Regex(cas.motif, cas.options), cas.sujet), cas.attendu);
  }
}

TEST(Regex, RemplacerLitteralement) {
  EXPECT_EQ(Regex("x*").remplacer("abxd", "-"), "-a-b--d-");
  EXPECT_EQ(Regex(R"(\s+)").remplacer("a \t b\u00a0c", "$1\\"), "a$1\\b$1\\c");
  EXPECT_EQ(Regex("z").remplacer("abc", "-"), "abc");
}

TEST(Regex, MotifInvalideLeveLeMessageDuMoteur) {
  try {
    [[maybe_unused]] const Regex invalide("(a");
    FAIL() << "aucune exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "missing closing parenthesis at position 2");
  }
  EXPECT_THROW(Regex("a{2,1}"), std::invalid_argument);
  EXPECT_THROW(Regex("(?<=a+)b"), std::invalid_argument);  // look-behind of unbounded length
}

// Guards the shared state: every thread matches with the same compiled patterns, including one with
// more groups than the thread's match block held before, and must get its own results.
TEST(Regex, PlusieursFilsALaFois) {
  const Regex mot(R"(\w+)");
  const Regex groupes(R"((\d)(\d)(\d)(\d)(\d)(\d))");
  std::vector<std::jthread> fils;
  fils.reserve(4);
  std::vector<int> erreurs(4, 0);
  for (int f = 0; f < 4; ++f) {
    fils.emplace_back([&, f] {
      const std::string sujet = " fil" + std::to_string(f) + " 123456";
      for (int i = 0; i < 2000; ++i) {
        const auto c = mot.chercher(sujet);
        const auto g = groupes.chercher(sujet);
        if (!c || c->texte(sujet) != "fil" + std::to_string(f) || !g || g->groupe(sujet, 6) != "6") {
          ++erreurs[f];
        }
      }
    });
  }
  fils.clear();
  EXPECT_EQ(erreurs, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace velquin::support
