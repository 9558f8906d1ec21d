#include "velquin/filesystem/operations/chercher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <thread>

#include "commun/aides_tests.hpp"
#include "velquin/filesystem/operations/confinement.hpp"
#include "velquin/filesystem/operations/parcours.hpp"
#include "velquin/support/regex.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::filesystem::operations {
namespace {

namespace fs = std::filesystem;
using support::Json;

using tests::ecrire;

// Matches as "file:line", sorted: the walk's order is its own.
std::vector<std::string> lieux(const Json& resultat, const fs::path& base) {
  std::vector<std::string> liste;
  for (const Json& match : resultat["matches"]) {
    liste.push_back(fs::path(match["path"].get<std::string>()).lexically_relative(base).string() + ":" +
                    std::to_string(match["line"].get<int>()));
  }
  std::sort(liste.begin(), liste.end());
  return liste;
}

class Chercher : public ::testing::Test {
 protected:
  void SetUp() override {
    ecrire(base_ / "notes.txt", "un\nRien à faire\r\ntodo: écrire\rTODO fini\n");
    ecrire(base_ / "src/main.c",
           "int a;\f// todo\vint b;\xc2\x85"
           "fin\n");
    ecrire(base_ / "src/lisez-moi",
           "Été\n\xe2\x84\xaa"
           "elvin\nab\xff"
           "cd\n");  // Kelvin sign
    ecrire(base_ / "donnees.bin", std::string("todo\0", 5));
    ecrire(base_ / "image.png", std::string("todo\n\0", 6));
    ecrire(base_ / ".cache/todo.txt", "todo");
    ecrire(base_ / "node_modules/m.js", "todo");
  }

  tests::DossierTemporaire temp_;
  fs::path base_ = fs::canonical(temp_.chemin());
};

TEST_F(Chercher, LignesTrouvees) {
  using Liste = std::vector<std::string>;
  const struct {
    const char* motif;
    OptionsGrep options;
    Liste attendus;
  } cas[] = {
      // Case rules: Unicode lower case on both sides, exact otherwise
      {"TODO", {}, {"notes.txt:3", "notes.txt:4", "src/main.c:2"}},
      {"TODO", {.ignore_case = false}, {"notes.txt:4"}},
      {"ÉTÉ", {}, {"src/lisez-moi:1"}},
      {"kelvin", {}, {"src/lisez-moi:2"}},
      // Lines as the shared splitter cuts them: no match across a line end, invalid bytes as U+FFFD
      {"int b", {}, {"src/main.c:3"}},
      {"todo\vint", {}, {}},
      {"b\xef\xbf\xbd"
       "c",
       {},
       {"src/lisez-moi:3"}},
      // Extension filter
      {"todo", {.extensions = "c"}, {"src/main.c:2"}},
      {"todo", {.extensions = Json::array({"txt", "md"})}, {"notes.txt:3", "notes.txt:4"}},
      // Regular expressions, line by line
      {"^int", {.regex = true}, {"src/main.c:1", "src/main.c:3"}},
      {"^FIN$", {.regex = true}, {"src/main.c:4"}},
      {"^FIN$", {.regex = true, .ignore_case = false}, {}},
      {"t.d.", {}, {}},
  };
  for (const auto& [motif, options, attendus] : cas) {
    const Json resultat = grep_paths(".", motif, options, base_);
    EXPECT_EQ(lieux(resultat, base_), attendus) << motif;
    EXPECT_EQ(resultat["count"], attendus.size()) << motif;
    EXPECT_FALSE(resultat["truncated"]) << motif;
  }
}

TEST_F(Chercher, ContexteDecoupeAuxBordsDuFichier) {
  const auto contexte = [](std::initializer_list<std::pair<int, const char*>> lignes) {
    Json liste = Json::array();
    for (const auto& [numero, texte] : lignes) liste.push_back({{"line", numero}, {"text", texte}});
    return liste;
  };
  const Json attendu = {
      {"root", base_.string()},
      {"pattern", "todo"},
      {"count", 2},
      {"truncated", false},
      {"matches",
       {{{"path", (base_ / "notes.txt").string()},
         {"line", 3},
         {"context", contexte({{1, "un"}, {2, "Rien à faire"}, {3, "todo: écrire"}, {4, "TODO fini"}})}},
        {{"path", (base_ / "notes.txt").string()},
         {"line", 4},
         {"context", contexte({{2, "Rien à faire"}, {3, "todo: écrire"}, {4, "TODO fini"}})}}}}};
  EXPECT_EQ(grep_paths("", "todo", {.extensions = "txt"}, base_), attendu);

  const Json seule = grep_paths(".", "faire", {.context_lines = 0}, base_);
  EXPECT_EQ(seule["matches"][0]["context"], contexte({{2, "Rien à faire"}}));
}

TEST_F(Chercher, ArretAuMaximum) {
  const struct {
    long maximum;
    std::size_t nombre;
    bool tronque;
  } cas[] = {{2, 2, true}, {3, 3, true}, {4, 3, false}};
  for (const auto& [maximum, nombre, tronque] : cas) {
    const Json resultat = grep_paths(".", "todo", {.max_results = maximum}, base_);
    EXPECT_EQ(resultat["matches"].size(), nombre) << maximum;
    EXPECT_EQ(resultat["count"], nombre) << maximum;
    EXPECT_EQ(resultat["truncated"], tronque) << maximum;
  }
}

TEST_F(Chercher, Erreurs) {
  EXPECT_EQ(grep_paths(".", "", {}, base_), Json({{"error", "pattern requis"}}));
  EXPECT_EQ(grep_paths("absent", "x", {}, base_),
            Json({{"error", "racine introuvable: " + (base_ / "absent").string()}}));
  const std::string erreur = grep_paths(".", "(a", {.regex = true}, base_)["error"];
  EXPECT_EQ(erreur.rfind("regex invalide: missing closing parenthesis", 0), 0u) << erreur;
  EXPECT_EQ(grep_paths(".", "(a", {}, base_)["count"], 0);  // a plain text is not compiled
}

// The search as a plain loop: the files one after the other in iter_files' order, every line of each
// tested on its own, stopping at the maximum. What the pool must give back whatever its threads do.
Json reference(const fs::path& racine, const std::string& motif, const OptionsGrep& options) {
  const auto maximum = static_cast<std::size_t>(std::max(0L, options.max_results));
  std::optional<support::Regex> expression;
  if (options.regex)
    expression.emplace(motif, options.ignore_case ? support::Regex::insensible : support::Regex::aucune);
  const std::string aiguille = options.ignore_case ? support::minuscules(motif) : motif;
  const auto trouve = [&](const std::string& ligne) {
    if (expression) return expression->trouve(ligne);
    return (options.ignore_case ? support::minuscules(ligne) : ligne).find(aiguille) != std::string::npos;
  };
  Json matches = Json::array();
  iter_files(racine, options.max_depth, parse_extensions(options.extensions), [&](const fs::path& chemin) {
    if (matches.size() >= maximum || !detail::looks_text(chemin)) return matches.size() < maximum;
    const std::vector<std::string> lignes = read_lines(chemin);
    for (std::size_t i = 0; i < lignes.size() && matches.size() < maximum; ++i) {
      if (!trouve(lignes[i])) continue;
      Json contexte = Json::array();
      const std::size_t debut = i - std::min<std::size_t>(i, static_cast<std::size_t>(options.context_lines));
      const std::size_t fin =
          std::min(lignes.size() - 1, i + static_cast<std::size_t>(options.context_lines));
      for (std::size_t j = debut; j <= fin; ++j) contexte.push_back({{"line", j + 1}, {"text", lignes[j]}});
      matches.push_back({{"path", chemin.string()}, {"line", i + 1}, {"context", std::move(contexte)}});
    }
    return matches.size() < maximum;
  });
  const std::size_t nombre = matches.size();
  return {{"root", racine.string()},
          {"pattern", motif},
          {"count", nombre},
          {"truncated", nombre >= maximum},
          {"matches", std::move(matches)}};
}

// A random tree: nested folders (some hidden or ignored), text files of a few words a line with every
// kind of line end, invalid bytes and case pairs, a few binary files.
void arbre_aleatoire(const fs::path& racine, unsigned graine) {
  std::mt19937 hasard(graine);
  const auto au_hasard = [&](std::size_t n) { return static_cast<std::size_t>(hasard() % n); };
  const char* dossiers[] = {"", "a", "a/b", "a/b/c", "d", "d/e", ".cache", "build", "f/g/h/i"};
  const char* noms[] = {"x.txt", "y.c", "z.md", "sans-suffixe", "w.py", "v.dat"};
  const char* mots[] = {"todo", "TODO", "Été", "été", "fin", "ToDo:", "\xff", "rien", "int", "tod", "o"};
  const char* fins[] = {"\n", "\r\n", "\r", "\v", "\xc2\x85"};
  const std::size_t fichiers = 20 + au_hasard(120);
  for (std::size_t f = 0; f < fichiers; ++f) {
    std::string contenu;
    for (std::size_t l = au_hasard(30); l > 0; --l) {
      for (std::size_t m = 1 + au_hasard(6); m > 0; --m)
        contenu += std::string(mots[au_hasard(std::size(mots))]) + " ";
      contenu += fins[au_hasard(std::size(fins))];
    }
    if (au_hasard(10) == 0) contenu.insert(contenu.size() / 2, std::string(1, '\0'));
    ecrire(racine / dossiers[au_hasard(std::size(dossiers))] /
               (std::to_string(f) + noms[au_hasard(std::size(noms))]),
           contenu);
  }
}

// Parallel and single-threaded searches agree to the byte: same matches in the same order, same cut
// and same `truncated`, whatever the number of threads and however early the maximum stops the walk.
TEST(ChercherEnParallele, MemeResultatQueLaBoucleSimple) {
  const struct {
    const char* motif;
    OptionsGrep options;
  } cas[] = {
      {"todo", {}},
      {"todo", {.max_results = 1}},
      {"todo", {.max_results = 7}},
      {"été", {.context_lines = 0, .max_results = 1000}},
      {"TODO", {.ignore_case = false, .max_results = 1000}},
      {"o", {.max_results = 50}},
      {"^t.d", {.regex = true, .max_results = 30}},
      {"fin", {.extensions = "c, md", .max_depth = 2}},
      {"absent", {}},
      {"todo", {.max_results = 0}},
  };
  for (unsigned graine = 1; graine <= 6; ++graine) {
    tests::DossierTemporaire temp;
    const fs::path racine = fs::canonical(temp.chemin());
    arbre_aleatoire(racine, graine);
    for (const auto& [motif, options] : cas) {
      const Json attendu = reference(racine, motif, options);
      for (const std::size_t fils : {1, 2, 8}) {
        EXPECT_EQ(detail::grep_paths(".", motif, options, racine, fils), attendu)
            << "graine " << graine << ", motif " << motif << ", maximum " << options.max_results << ", "
            << fils << " fils";
      }
    }
  }
}

// Files longer than a piece, with the text to find across the first or the second cut between
// pieces, or in the last bytes, in a character of another length than the pattern's: what the
// line-by-line loop finds is found.
TEST(ChercherEnParallele, TexteAChevalSurDeuxMorceaux) {
  constexpr std::size_t M = detail::MORCEAU_LU;
  const struct {
    const char* motif;
    std::string texte;
    OptionsGrep options;
  } cas[] = {
      {"été", "ÉTÉ", {}},
      {"kelvin", "\u212Aelvin", {}},
      {"k.lvin$", "\u212Aelvin", {.regex = true}},
  };
  for (const auto& [motif, texte_cherche, options] : cas) {
    const std::string& texte = texte_cherche;  // a lambda may not capture a structured binding
    tests::DossierTemporaire temp;
    const fs::path racine = fs::canonical(temp.chemin());
    // `fin`: where the text ends; the second piece starts a few bytes before the first ends.
    const auto fichier = [&](std::size_t fin, const std::string& suite) {
      std::string contenu(fin - texte.size(), 'x');
      for (std::size_t i = 99; i < contenu.size(); i += 100) contenu[i] = '\n';
      ecrire(racine / (std::to_string(fin) + "-" + std::to_string(suite.size()) + ".txt"),
             contenu + texte + suite);
    };
    std::size_t fichiers = 0;
    for (std::size_t fin = M - 1; fin <= M + texte.size() + 1; ++fin, fichiers += 2) {
      fichier(fin, "");
      fichier(fin, "\n" + std::string(M / 3, 'y'));
    }
    for (std::size_t fin = 2 * M - 8; fin <= 2 * M + 1; ++fin, ++fichiers) fichier(fin, "\ny");
    OptionsGrep toutes = options;
    toutes.max_results = 1000;
    toutes.context_lines = 0;
    const Json obtenu = detail::grep_paths(".", motif, toutes, racine, 2);
    EXPECT_EQ(obtenu["count"], fichiers) << motif;
    EXPECT_EQ(obtenu, reference(racine, motif, toutes)) << motif;
  }
}

// Several searches at once (sub-agents), each on its own pool, through one shared workspace boundary.
TEST(ConcurrenceChercher, RecherchesSimultanees) {
  tests::DossierTemporaire temp;
  const fs::path racine = fs::canonical(temp.chemin());
  arbre_aleatoire(racine, 11);
  const Racine confinement(racine);
  const OptionsGrep options[] = {{.confinement = &confinement},
                                 {.max_results = 3, .confinement = &confinement},
                                 {.context_lines = 0, .max_results = 1000, .confinement = &confinement}};
  std::vector<Json> attendus;
  for (const auto& option : options) attendus.push_back(reference(racine, "todo", option));
  std::vector<Json> obtenus(2 * std::size(options));
  {
    std::vector<std::jthread> fils;
    for (std::size_t i = 0; i < obtenus.size(); ++i) {
      fils.emplace_back([&, i] { obtenus[i] = detail::grep_paths(".", "todo", options[i % 3], racine, 4); });
    }
  }
  for (std::size_t i = 0; i < obtenus.size(); ++i) EXPECT_EQ(obtenus[i], attendus[i % 3]) << i;
}

}  // namespace
}  // namespace velquin::filesystem::operations
