#include "velquin/filesystem/operations/chercher.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

constexpr char32_t REMPLACEMENT_ILLISIBLE = 0xFFFD;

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

  // Whether a file may be screened in pieces, each piece holding the last `portee() - 1` bytes of
  // the one before: a text the screens match is never longer than `portee()` bytes.
  bool par_morceaux() const { return impossible_ || !cribles_.empty(); }
  std::size_t portee() const { return portee_; }

 private:
  void preparer_cribles() {
    std::vector<std::vector<char32_t>> suite;
    for (std::size_t pos = 0; pos < aiguille_.size();) {
      const char32_t c = support::lire_point(aiguille_, pos);
      if (c == REMPLACEMENT_ILLISIBLE) return;
      suite.push_back(insensible_ ? antecedents(c) : std::vector<char32_t>{c});
      if (suite.back().empty()) impossible_ = true;
      std::size_t plus_long = 0;
      for (const char32_t possible : suite.back()) plus_long = std::max(plus_long, longueur_utf8(possible));
      portee_ += plus_long;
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

  static std::size_t longueur_utf8(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

  bool insensible_;
  bool impossible_ = false;
  std::size_t portee_ = 0;
  std::string aiguille_;
  std::optional<support::Regex> expression_;
  std::vector<support::Regex> cribles_;
};

// A pool thread's buffers, kept from file to file: one for the pieces of a file, never larger than
// a piece, which is all most files need; and one grown to the largest file that had to be held
// whole. One buffer grown as ever larger files come would touch fresh pages at each new size, and a
// page touched for the first time costs as much as reading tens of kilobytes.
struct Tampons {
  static constexpr std::size_t MORCEAU = detail::MORCEAU_LU;
  std::string morceau;
  std::string entier;
};

// Searches one file on a pool thread. Files that are not text or cannot be read give nothing.
class Fouille {
 public:
  Fouille(const Critere& critere, const OptionsGrep& options)
      : critere_(critere), racine_(options.confinement), contexte_(options.context_lines) {}

  // The file's matching lines, at most `limite` of them.
  support::Json fichier(const std::filesystem::path& chemin, Tampons& tampons, std::size_t limite) const {
    support::Json matches = support::Json::array();
    if (limite == 0) return matches;
    Lecteur lecteur(chemin, racine_);
    const auto contenu = candidat(chemin, lecteur, tampons);
    if (!contenu) return matches;
    const std::vector<std::string> lignes = decouper_lignes(*contenu);
    for (std::size_t i = 0; i < lignes.size() && matches.size() < limite; ++i) {
      if (critere_.ligne(lignes[i])) matches.push_back(match(chemin, lignes, i));
    }
    return matches;
  }

 private:
  // The whole text of the file when it is text and the screens let it through. A file longer than
  // one piece is screened piece by piece, and read whole again only once a piece gets through: the
  // files a search passes over never need more memory than a piece.
  std::optional<std::string_view> candidat(const std::filesystem::path& chemin, Lecteur& lecteur,
                                           Tampons& tampons) const {
    std::string& morceau = tampons.morceau;
    std::size_t lus = 0;
    if (lecteur.erreur() != 0) return std::nullopt;
    // Only the first block tells whether the file is text: a binary file is not read further.
    if (!suffixe_texte(chemin) &&
        (lecteur.lire(morceau, lus, TAILLE_SONDE) != 0 || !debut_texte({morceau.data(), lus})))
      return std::nullopt;
    if (lecteur.lire(morceau, lus, Tampons::MORCEAU) != 0) return std::nullopt;
    if (lus < Tampons::MORCEAU) {
      const std::string_view entier(morceau.data(), lus);
      return critere_.candidat(entier) ? std::optional(entier) : std::nullopt;
    }
    if (critere_.par_morceaux() && critere_.portee() < Tampons::MORCEAU / 2 &&
        !un_morceau_passe(lecteur, morceau, lus))
      return std::nullopt;
    lus = 0;
    if (lecteur.rembobiner() != 0 || lecteur.lire(tampons.entier, lus, std::string::npos) != 0)
      return std::nullopt;
    const std::string_view entier(tampons.entier.data(), lus);
    return critere_.candidat(entier) ? std::optional(entier) : std::nullopt;
  }

  // Screens the file from the full piece in hand to its end, each piece starting with the end of
  // the one before so that no text the screens match is cut in two.
  bool un_morceau_passe(Lecteur& lecteur, std::string& morceau, std::size_t lus) const {
    const std::size_t garde = critere_.portee() > 0 ? critere_.portee() - 1 : 0;
    while (true) {
      if (critere_.candidat({morceau.data(), lus})) return true;
      const std::size_t garde_ici = std::min(garde, lus);
      std::memmove(morceau.data(), morceau.data() + lus - garde_ici, garde_ici);
      lus = garde_ici;
      if (lecteur.lire(morceau, lus, Tampons::MORCEAU) != 0 || lus == garde_ici) return false;
    }
  }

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
  std::vector<Tampons> tampons(fils);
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
