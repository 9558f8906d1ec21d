#include "velquin/filesystem/operations/chercher.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "velquin/filesystem/operations/parcours.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/support/regex.hpp"
#include "velquin/support/texte_unicode.hpp"
#include "velquin/support/travaux_ordonnes.hpp"

namespace velquin::filesystem::operations {

namespace {

constexpr char32_t REMPLACEMENT = 0xFFFD;

// Every character that lower case changes, as (its lower case, itself), sorted: the characters of a
// line that can stand for a character of a lower-cased pattern.
const std::vector<std::pair<char32_t, char32_t>>& antecedents_minuscules() {
  static const auto table = [] {
    std::vector<std::pair<char32_t, char32_t>> paires;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
      const auto minuscule = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
      if (minuscule != c) paires.emplace_back(minuscule, c);
    }
    std::sort(paires.begin(), paires.end());
    return paires;
  }();
  return table;
}

// The characters whose lower case is `c`.
std::vector<char32_t> antecedents(char32_t c) {
  std::vector<char32_t> resultat;
  if (static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))) == c) resultat.push_back(c);
  const auto& table = antecedents_minuscules();
  for (auto it = std::lower_bound(table.begin(), table.end(), std::pair<char32_t, char32_t>{c, 0});
       it != table.end() && it->first == c; ++it) {
    resultat.push_back(it->second);
  }
  return resultat;
}

// A sequence of characters, each one taken from its set of alternatives.
std::string expression_de(const std::vector<std::vector<char32_t>>& suite) {
  std::string expression;
  for (const auto& possibles : suite) {
    if (possibles.size() > 1) expression += '[';
    for (const char32_t possible : possibles) {
      char tampon[16];
      std::snprintf(tampon, sizeof tampon, "\\x{%X}", static_cast<unsigned>(possible));
      expression += tampon;
    }
    if (possibles.size() > 1) expression += ']';
  }
  return expression;
}

// How one line is tested, and cheaper tests of a whole file that no matching line can escape.
//
// Searching the whole file at once is what makes a search that matches little fast, but the file is
// not yet cut into lines there: raw bytes instead of U+FFFD, line ends inside the subject. For a plain
// text without U+FFFD the screens stay exact: a match inside a repaired line lies among valid bytes
// that the raw file holds as they are, and in case-insensitive mode each character of the pattern is
// widened to every character whose lower case it is. A screen may also match across a line end; the
// line-by-line test then rejects the file. Regular expressions are tested line by line only: "^", "$"
// or a look-behind see other neighbours in the whole file than in a line.
//
// The engine finds the start of a match fast when it begins with one character or a character and
// its other case; a wider set, such as i, I and U+0130, makes it try every position. The longest run
// of the pattern made of such narrow sets therefore screens first, alone.
class Critere {
 public:
  Critere(std::string_view motif, const OptionsGrep& options) : insensible_(options.ignore_case) {
    if (options.regex) {
      expression_.emplace(motif, insensible_ ? support::Regex::insensible : support::Regex::aucune);
      return;
    }
    aiguille_ = insensible_ ? support::minuscules(motif) : std::string(motif);
    preparer_cribles();
  }

  bool ligne(const std::string& texte) const {
    if (expression_) return expression_->trouve(texte);
    if (!insensible_) return texte.find(aiguille_) != std::string::npos;
    return support::minuscules(texte).find(aiguille_) != std::string::npos;
  }

  bool candidat(std::string_view fichier) const {
    return !impossible_ &&
           std::all_of(cribles_.begin(), cribles_.end(),
                       [fichier](const support::Regex& crible) { return crible.trouve(fichier); });
  }

 private:
  void preparer_cribles() {
    std::vector<std::vector<char32_t>> suite;
    for (std::size_t pos = 0; pos < aiguille_.size();) {
      const char32_t c = support::lire_point(aiguille_, pos);
      if (c == REMPLACEMENT) return;
      suite.push_back(insensible_ ? antecedents(c) : std::vector<char32_t>{c});
      if (suite.back().empty()) impossible_ = true;
    }
    if (impossible_) return;
    const auto [debut, fin] = plus_longue_suite_etroite(suite);
    if (fin - debut < suite.size() && fin > debut) {
      cribles_.emplace_back(expression_de({suite.begin() + static_cast<std::ptrdiff_t>(debut),
                                           suite.begin() + static_cast<std::ptrdiff_t>(fin)}));
    }
    cribles_.emplace_back(expression_de(suite));
  }

  static std::pair<std::size_t, std::size_t> plus_longue_suite_etroite(
      const std::vector<std::vector<char32_t>>& suite) {
    std::pair<std::size_t, std::size_t> meilleure{0, 0};
    for (std::size_t debut = 0, i = 0; i <= suite.size(); ++i) {
      if (i < suite.size() && suite[i].size() <= 2) continue;
      if (i - debut > meilleure.second - meilleure.first) meilleure = {debut, i};
      debut = i + 1;
    }
    return meilleure;
  }

  bool insensible_;
  bool impossible_ = false;
  std::string aiguille_;
  std::optional<support::Regex> expression_;
  std::vector<support::Regex> cribles_;
};

// Searches one file on a pool thread. Files that are not text or cannot be read give nothing.
class Fouille {
 public:
  Fouille(const Critere& critere, const OptionsGrep& options)
      : critere_(critere), racine_(options.confinement), contexte_(options.context_lines) {}

  // The file's matching lines, at most `limite` of them; `tampon` is the calling thread's own, kept
  // from file to file so that reading allocates only when a larger file comes.
  support::Json fichier(const std::filesystem::path& chemin, std::string& tampon, std::size_t limite) const {
    support::Json matches = support::Json::array();
    std::size_t taille = 0;
    bool texte = false;
    if (limite == 0 || lire_texte_dans(chemin, tampon, taille, texte, racine_) != 0 || !texte) return matches;
    const std::string_view contenu(tampon.data(), taille);
    if (!critere_.candidat(contenu)) return matches;
    const std::vector<std::string> lignes = decouper_lignes(contenu);
    for (std::size_t i = 0; i < lignes.size() && matches.size() < limite; ++i) {
      if (critere_.ligne(lignes[i])) matches.push_back(match(chemin, lignes, i));
    }
    return matches;
  }

 private:
  support::Json match(const std::filesystem::path& chemin, const std::vector<std::string>& lignes,
                      std::size_t i) const {
    support::Json contexte = support::Json::array();
    const long debut = std::max(0L, static_cast<long>(i) - contexte_);
    const long fin = std::min(static_cast<long>(lignes.size()) - 1, static_cast<long>(i) + contexte_);
    for (long j = debut; j <= fin; ++j) {
      contexte.push_back({{"line", j + 1}, {"text", lignes[static_cast<std::size_t>(j)]}});
    }
    return {
        {"path", support::reparer_utf8(chemin.native())}, {"line", i + 1}, {"context", std::move(contexte)}};
  }

  const Critere& critere_;
  const Racine* racine_;
  long contexte_;
};

// The matches of the files in walk order, cut at `maximum`. The walk runs on the calling thread and
// hands each file to the pool; results come back in walk order, so the walk stops as soon as the
// files before the current one hold `maximum` matches, whatever the threads are doing ahead.
support::Json fouiller(const std::filesystem::path& racine, const Critere& critere,
                       const OptionsGrep& options, std::size_t maximum, std::size_t fils) {
  support::Json matches = support::Json::array();
  if (maximum == 0) return matches;
  const Fouille fouille(critere, options);
  // Files before the one a thread searches hold at least `recus` matches: it never needs more than
  // the rest.
  std::atomic<std::size_t> recus{0};
  std::vector<std::string> tampons(fils);
  support::TravauxOrdonnes<std::filesystem::path, support::Json> pool(
      fils, support::TAILLE_LOT_FICHIERS,
      [&](std::size_t fil, const std::filesystem::path& chemin) {
        return fouille.fichier(chemin, tampons[fil], maximum - recus.load(std::memory_order_relaxed));
      },
      [&](support::Json& trouves) {
        for (auto& trouve : trouves) {
          if (matches.size() == maximum) break;
          matches.push_back(std::move(trouve));
        }
        recus.store(matches.size(), std::memory_order_relaxed);
        return matches.size() < maximum;
      });
  iter_files(racine, options.max_depth, parse_extensions(options.extensions),
             [&](const std::filesystem::path& chemin) { return pool.ajouter(chemin); });
  pool.terminer();
  return matches;
}

}  // namespace

support::Json detail::grep_paths(std::string_view root, std::string_view pattern, const OptionsGrep& options,
                                 const std::optional<std::filesystem::path>& base, std::size_t fils) {
  if (pattern.empty()) return {{"error", "pattern requis"}};
  const std::filesystem::path racine = resolve(root.empty() ? "." : root, base);
  const std::string affiche = support::reparer_utf8(racine.native());
  std::error_code erreur;
  if (!std::filesystem::exists(racine, erreur)) return {{"error", "racine introuvable: " + affiche}};

  const std::string motif = support::reparer_utf8(pattern);
  std::optional<Critere> critere;
  try {
    critere.emplace(motif, options);
  } catch (const std::invalid_argument& e) {
    return {{"error", std::string("regex invalide: ") + e.what()}};
  }
  const auto maximum = static_cast<std::size_t>(std::max(0L, options.max_results));
  support::Json matches = fouiller(racine, *critere, options, maximum, std::max<std::size_t>(fils, 1));
  const std::size_t nombre = matches.size();
  return {{"root", affiche},
          {"pattern", motif},
          {"count", nombre},
          {"truncated", nombre >= maximum},
          {"matches", std::move(matches)}};
}

support::Json grep_paths(std::string_view root, std::string_view pattern, const OptionsGrep& options,
                         const std::optional<std::filesystem::path>& base) {
  return detail::grep_paths(root, pattern, options, base, support::fils_par_coeur());
}

}  // namespace velquin::filesystem::operations
