#include "velquin/filesystem/operations/chercher.hpp"

#include <utf8proc.h>

#include <algorithm>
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

namespace velquin::filesystem::operations {

namespace {

constexpr char32_t REMPLACEMENT = 0xFFFD;
constexpr std::size_t TAILLE_SONDE = 4096;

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

class Recherche {
 public:
  Recherche(const Critere& critere, const OptionsGrep& options)
      : critere_(critere),
        racine_(options.confinement),
        contexte_(options.context_lines),
        maximum_(static_cast<std::size_t>(std::max(0L, options.max_results))) {}

  // False once the search holds its maximum, which ends the walk.
  bool fichier(const std::filesystem::path& chemin) {
    if (plein()) return false;
    if (!texte(chemin) || lire_dans(chemin, tampon_, taille_, std::string::npos, racine_) != 0) return true;
    const std::string_view contenu(tampon_.data(), taille_);
    if (!critere_.candidat(contenu)) return true;
    const std::vector<std::string> lignes = decouper_lignes(contenu);
    for (std::size_t i = 0; i < lignes.size() && !plein(); ++i) {
      if (critere_.ligne(lignes[i])) ajouter(chemin, lignes, i);
    }
    return !plein();
  }

  bool plein() const { return matches_.size() >= maximum_; }
  support::Json& matches() { return matches_; }

 private:
  // Sniffed through the same confined access as the read that follows: only the first block of a
  // binary file is ever read.
  bool texte(const std::filesystem::path& chemin) {
    if (suffixe_texte(chemin)) return true;
    return lire_dans(chemin, tampon_, taille_, TAILLE_SONDE, racine_) == 0 &&
           debut_texte({tampon_.data(), taille_});
  }

  void ajouter(const std::filesystem::path& chemin, const std::vector<std::string>& lignes, std::size_t i) {
    support::Json contexte = support::Json::array();
    const long debut = std::max(0L, static_cast<long>(i) - contexte_);
    const long fin = std::min(static_cast<long>(lignes.size()) - 1, static_cast<long>(i) + contexte_);
    for (long j = debut; j <= fin; ++j) {
      contexte.push_back({{"line", j + 1}, {"text", lignes[static_cast<std::size_t>(j)]}});
    }
    matches_.push_back({{"path", support::reparer_utf8(chemin.native())},
                        {"line", i + 1},
                        {"context", std::move(contexte)}});
  }

  const Critere& critere_;
  const Racine* racine_;
  long contexte_;
  std::size_t maximum_;
  std::string tampon_;
  std::size_t taille_ = 0;
  support::Json matches_ = support::Json::array();
};

}  // namespace

support::Json grep_paths(std::string_view root, std::string_view pattern, const OptionsGrep& options,
                         const std::optional<std::filesystem::path>& base) {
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
  Recherche recherche(*critere, options);
  if (!recherche.plein()) {
    iter_files(racine, options.max_depth, parse_extensions(options.extensions),
               [&](const std::filesystem::path& chemin) { return recherche.fichier(chemin); });
  }
  const bool tronque = recherche.plein();
  const std::size_t nombre = recherche.matches().size();
  return {{"root", affiche},
          {"pattern", motif},
          {"count", nombre},
          {"truncated", tronque},
          {"matches", std::move(recherche.matches())}};
}

}  // namespace velquin::filesystem::operations
