/*
 * Wraps text to a width and paints inline Markdown, as two independent functions. The wrap gathers
 * runs of spaces and of other characters into pieces. The styling walks a line from left to right:
 * at each position a finder built for that line reports the marked run starting there, or none,
 * and the walker paints it, or the plain stretch up to the next possible mark, then moves past.
 * The finder remembers its last link search, so positions must not go backwards.
 */
#include "velquin/cli/console/mise_en_forme.hpp"

#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::console {

namespace {

// `debut` must lie inside the text, as its character decides the kind of run. In "ab  c", 0 gives
// 2 and 2 gives 4.
std::size_t fin_de_course(std::string_view texte, std::size_t debut) {
  const bool espaces = texte[debut] == ' ';
  std::size_t fin = debut;
  while (fin < texte.size() && (texte[fin] == ' ') == espaces) ++fin;
  return fin;
}

// A marked run: its text, what it is, and how many bytes of the line it takes.
struct Marque {
  enum class Sorte { aucune, gras, code, lien, italique };
  std::string_view texte;
  std::size_t longueur = 0;
  Sorte sorte = Sorte::aucune;
};

// Finds the marked run that starts at a given position. The last place of each closing mark is
// noted once, so that a line full of unmatched marks costs one look per mark instead of a scan of
// the rest of the line each time.
class Marques {
 public:
  explicit Marques(std::string_view ligne)
      : ligne_(ligne),
        dernier_double_(ligne.rfind("**")),
        dernier_accent_(ligne.rfind('`')),
        derniere_parenthese_(ligne.rfind(')')),
        dernier_crochet_(ligne.rfind("](")) {}

  // `pos` must be below the line's length, since the first character is read. In "**a**" the run
  // is "a" and its length 5, marks included.
  Marque en(std::size_t pos) {
    using Sorte = Marque::Sorte;
    const std::string_view reste = ligne_.substr(pos);
    if (reste.starts_with("**") && apres(dernier_double_, pos + 2)) {
      const auto fin = ligne_.find("**", pos + 2);
      return {ligne_.substr(pos + 2, fin - pos - 2), fin + 2 - pos, Sorte::gras};
    }
    if (reste.front() == '`' && apres(dernier_accent_, pos + 1)) {
      const auto fin = ligne_.find('`', pos + 1);
      return {ligne_.substr(pos + 1, fin - pos - 1), fin + 1 - pos, Sorte::code};
    }
    if (reste.front() == '[' && apres(dernier_crochet_, pos + 1)) {
      // The "](" found last serves again until a position passes it; the test above ensures that
      // one exists. In "[a](b)" it is at 2, giving the label "a" and a length of 6.
      if (prochain_crochet_ == std::string_view::npos || prochain_crochet_ < pos + 1) {
        prochain_crochet_ = ligne_.find("](", pos + 1);
      }
      if (apres(derniere_parenthese_, prochain_crochet_ + 2)) {
        const auto fin = ligne_.find(')', prochain_crochet_ + 2);
        return {ligne_.substr(pos + 1, prochain_crochet_ - pos - 1), fin + 1 - pos, Sorte::lien};
      }
    }
    // The search starts at pos + 2, so italics hold at least one character.
    if (reste.front() == '*' && reste.size() > 2 && reste[1] != '*') {
      if (const auto fin = ligne_.find('*', pos + 2); fin != std::string_view::npos) {
        return {ligne_.substr(pos + 1, fin - pos - 1), fin + 1 - pos, Sorte::italique};
      }
    }
    return {};
  }

 private:
  static bool apres(std::size_t dernier, std::size_t depuis) {
    return dernier != std::string_view::npos && dernier >= depuis;
  }

  std::string_view ligne_;
  std::size_t dernier_double_, dernier_accent_, derniere_parenthese_, dernier_crochet_;
  std::size_t prochain_crochet_ = std::string_view::npos;
};

}  // namespace

std::vector<std::string> couper_lignes(std::string_view texte, std::size_t largeur) {
  std::vector<std::string> pieces;
  std::string courante;
  std::size_t longueur = 0;
  for (std::size_t debut = 0; debut < texte.size();) {
    const std::size_t fin = fin_de_course(texte, debut);
    const std::string_view course = texte.substr(debut, fin - debut);
    const std::size_t n = longueur_visible(course);
    // An empty piece takes its run whatever the width, so no empty piece comes before an overlong
    // word. With a width of 5, "ab cdef" gives "ab " and "cdef".
    if (!courante.empty() && longueur + n > largeur) {
      pieces.push_back(std::move(courante));
      courante.clear();
      longueur = 0;
    }
    courante.append(course);
    longueur += n;
    debut = fin;
  }
  pieces.push_back(std::move(courante));
  return pieces;
}

std::string styler_ligne(std::string_view ligne, const Pinceau& peindre, std::string_view base,
                         std::string_view extra) {
  using Sorte = Marque::Sorte;
  Marques marques(ligne);
  std::string sortie;
  for (std::size_t pos = 0; pos < ligne.size();) {
    const Marque marque = marques.en(pos);
    switch (marque.sorte) {
      case Sorte::gras:
        sortie += peindre(marque.texte, base, C::BOLD);
        break;
      case Sorte::code:
        sortie += peindre(marque.texte, C::CODE);
        break;
      case Sorte::lien:
        sortie += peindre(marque.texte, C::ACCENT);
        break;
      case Sorte::italique:
        sortie += peindre(marque.texte, base, C::ITALIC);
        break;
      case Sorte::aucune: {
        // The first character is always taken, so that an unmatched mark shows as itself.
        std::size_t fin = ligne.find_first_of("*`[", pos + 1);
        if (fin == std::string_view::npos) fin = ligne.size();
        const std::string_view course = ligne.substr(pos, fin - pos);
        sortie += extra.empty() ? peindre(course, base) : peindre(course, base, extra);
        pos = fin;
        // Skips the common advance below: an unmarked result has length 0, and `pos` has already
        // moved.
        continue;
      }
    }
    pos += marque.longueur;
  }
  return sortie;
}

}  // namespace velquin::cli::console
