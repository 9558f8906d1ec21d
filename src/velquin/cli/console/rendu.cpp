/*
 * Turns a Markdown answer into framed, painted lines and prints them, or hands the answer to the
 * full-screen application. rendre_reponse cleans the text, sets a closing signature apart, then
 * feeds the body line by line to a Cadre, which tries fence, open block, blank, title, rule,
 * quote, list and finally prose. The Cadre gathers its output in rendu_ and carries the state of
 * an open code block from one line to the next, so haut, corps and bas must be called in that
 * order. Error and farewell messages are built without the frame.
 */
#include "velquin/cli/console/rendu.hpp"

#include <algorithm>
#include <iostream>

#include "velquin/cli/console/couleurs.hpp"
#include "velquin/cli/console/mise_en_forme.hpp"
#include "velquin/cli/console/sortie_ecran.hpp"
#include "velquin/support/assainir.hpp"
#include "velquin/support/regex.hpp"
#include "velquin/support/terminal.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::console {

namespace {

using support::Regex;

constexpr std::string_view MOTIF_TITRE = R"(^(#{1,6})\s+(.*)$)";
constexpr std::string_view MOTIF_LISTE = R"(^(\s*)([-*]|\d+[.)])\s+(.*)$)";
constexpr std::string_view MOTIF_CITATION = R"(^>\s?(.*)$)";
// The back-reference asks for the same mark three times or more: "---" and "***" match, "-*-" does
// not.
constexpr std::string_view MOTIF_REGLE = R"(^\s*([-*_])\1{2,}\s*\z)";
// Emphasis marks and blanks around the words are accepted, as in "**C'est fait.**"; other words on
// the line prevent a match.
constexpr std::string_view MOTIF_SIGNATURE = R"(^[*_`\s]*C'est fait\.?[*_`\s]*\z)";

constexpr std::string_view ETIQUETTE_CADRE = " Velquin ";
constexpr std::string_view SILENCE = "(silence — rien à dire)";
constexpr std::string_view COPIER = "copier";
constexpr std::size_t LARGEUR_TABULATION = 4;

// The patterns, compiled once and shared by every thread (a Regex is immutable once built).
struct Motifs {
  Regex titre{MOTIF_TITRE}, liste{MOTIF_LISTE}, citation{MOTIF_CITATION}, regle{MOTIF_REGLE},
      signature{MOTIF_SIGNATURE};
};

const Motifs& motifs() {
  static const Motifs compiles;
  return compiles;
}

// Which patterns a line can match at all, from its first characters: most lines of an answer are
// prose, and they skip the patterns. Only a necessary condition of each pattern is tested.
struct Candidats {
  bool titre = false, citation = false, regle = false, liste = false;
};

// The tests may err only towards true, since a false here makes the line skip its pattern and come
// out as prose. "## A" keeps only the title; "---" keeps rule and list; "  12. x" keeps only the
// list, because titles and quotes need their mark at position 0. A new form accepted by a pattern
// must be admitted here too.
Candidats candidats(std::string_view ligne) {
  std::size_t pos = 0;
  while (pos < ligne.size()) {
    std::size_t suivant = pos;
    if (!support::est_espace(support::lire_point(ligne, suivant))) break;
    pos = suivant;
  }
  if (pos == ligne.size()) return {};
  const char premier = ligne[pos];
  const bool marque = premier == '-' || premier == '*';
  // \d also matches the decimal digits of other scripts: any non-ASCII start keeps the list pattern.
  const bool chiffre = (premier >= '0' && premier <= '9') || static_cast<unsigned char>(premier) >= 0x80;
  return {pos == 0 && premier == '#', pos == 0 && premier == '>', marque || premier == '_',
          marque || chiffre};
}

// Takes a signed width so that a subtraction gone below zero gives 8 rather than wrapping to a
// huge size_t.
std::size_t au_moins_8(long largeur) { return static_cast<std::size_t>(std::max(8L, largeur)); }

// Each tab becomes four spaces whatever its column; there are no tab stops, so "a\tb" gives "a
// b".
std::string sans_tabulations(std::string_view ligne) {
  std::string sortie;
  sortie.reserve(ligne.size());
  for (const char c : ligne) {
    if (c == '\t')
      sortie.append(LARGEUR_TABULATION, ' ');
    else
      sortie.push_back(c);
  }
  return sortie;
}

// The answer's body and whether its last line was the signature.
struct Corps {
  std::string texte;
  bool signature = false;
};

Corps separer_signature(std::string_view reponse) {
  // Trailing blank lines go first, so the signature is found even when line breaks follow it:
  // "Bonjour\nC'est fait.\n\n" gives the body "Bonjour" and signature true. Only the last line
  // with text is tested, so the same words earlier in the answer stay in the body.
  std::vector<std::string_view> lignes = support::couper_aux_sauts(reponse);
  while (!lignes.empty() && support::est_blanc(lignes.back())) lignes.pop_back();
  Corps corps;
  if (!lignes.empty() && motifs().signature.trouve(support::rogner(lignes.back()))) {
    lignes.pop_back();
    corps.signature = true;
  }
  for (std::size_t i = 0; i < lignes.size(); ++i) {
    if (i) corps.texte += '\n';
    corps.texte.append(lignes[i]);
  }
  return corps;
}

// Builds the framed lines of one answer, one source line at a time.
class Cadre {
 public:
  Cadre(const Pinceau& peindre, std::size_t interieur) : peindre_(peindre), interieur_(interieur) {}

  // The label takes its length out of the rule, so every border row is interieur_ + 4 characters
  // wide: two spaces, two corners and the inner width.
  void haut() {
    const std::size_t etiquette = support::nb_caracteres(ETIQUETTE_CADRE);
    rendu_.lignes.push_back(
        peindre_("  ┌", C::ACCENT, C::BOLD) + peindre_(ETIQUETTE_CADRE, C::ACCENT, C::BOLD) +
        peindre_(support::repeter("─", interieur_ > etiquette ? interieur_ - etiquette : 0) + "┐",
                 C::ACCENT));
  }

  void bas() {
    rendu_.lignes.push_back(peindre_("  └" + support::repeter("─", interieur_) + "┘", C::ACCENT));
  }

  // Right-aligned with the frame's edge: for an inner width of 76, the row is 80 wide and the 11
  // characters of SIGNATURE follow 69 spaces.
  void signature_dessous() {
    const std::size_t largeur = interieur_ + 4, longueur = support::nb_caracteres(SIGNATURE);
    rendu_.lignes.push_back(std::string(largeur > longueur ? largeur - longueur : 0, ' ') +
                            peindre_(SIGNATURE, C::ACCENT, C::ITALIC));
  }

  // The content after "  │ ", filled up to the right border (pushed out when the content is longer).
  void encadrer(const std::string& contenu) {
    // Measured with longueur_visible because the content is already painted, and its colour
    // sequences must not count. The 1 taken off below is the space after the left border.
    const std::size_t longueur = longueur_visible(contenu);
    const std::size_t remplissage = interieur_ > longueur + 1 ? interieur_ - 1 - longueur : 0;
    rendu_.lignes.push_back(peindre_("  │", C::ACCENT) + " " + contenu + std::string(remplissage, ' ') +
                            peindre_("│", C::ACCENT));
  }

  void corps(std::string_view texte) {
    for (const std::string_view brute : support::couper_aux_sauts(texte)) ligne(brute);
    // Closes a block whose fence never came, so that it is still recorded. It has to happen before
    // bas() adds a line, or the block's last index would be wrong.
    fermer_bloc();
  }

  // Moves the lines out, hence callable only on an expiring Cadre.
  Rendu resultat() && { return std::move(rendu_); }

 private:
  void ligne(std::string_view brute) {
    const std::string ligne = sans_tabulations(brute);
    const std::string propre = support::rogner(ligne);
    // Tested on the trimmed line, so an indented fence counts, and before the open-block test,
    // since otherwise no fence could close a block.
    if (propre.starts_with("```")) return cloture(support::rogner(std::string_view(propre).substr(3)));
    // Inside a block nothing is read as Markdown: "# x" stays code. The raw line goes along for
    // the source, the one without tabs for display.
    if (dans_bloc_) return code(brute, ligne);
    if (propre.empty()) return encadrer("");
    const Candidats peut = candidats(ligne);
    if (const auto m = peut.titre ? motifs().titre.chercher(ligne) : std::nullopt) {
      // The number of "#" signs is the level: "### A" gives 3.
      return titre(m->groupe(ligne, 1)->size(), *m->groupe(ligne, 2));
    }
    if (peut.regle && motifs().regle.trouve(ligne)) {
      return encadrer(peindre_(support::repeter("─", au_moins_8(interieur_ / 2)), C::MUTE));
    }
    if (const auto m = peut.citation ? motifs().citation.chercher(ligne) : std::nullopt) {
      return encadrer(peindre_("│ ", C::ACCENT) +
                      styler_ligne(*m->groupe(ligne, 1), peindre_, C::MUTE, C::ITALIC));
    }
    if (const auto m = peut.liste ? motifs().liste.chercher(ligne) : std::nullopt) {
      return element(*m->groupe(ligne, 1), *m->groupe(ligne, 2), *m->groupe(ligne, 3));
    }
    // Cut before styling, so that colour sequences neither count in the width nor get split.
    for (const auto& piece : couper_lignes(propre, au_moins_8(static_cast<long>(interieur_) - 1))) {
      encadrer(styler_ligne(piece, peindre_));
    }
  }

  // A fence opens a block with its label line, or closes the open one (and shows nothing).
  void cloture(const std::string& langue) {
    if (dans_bloc_) return fermer_bloc();
    dans_bloc_ = true;
    nb_lignes_bloc_ = 0;
    // Taken before encadrer adds the label line, so the current size is that line's future index.
    bloc_ = {rendu_.lignes.size(), 0, ""};
    std::string etiquette;
    if (!langue.empty()) etiquette = peindre_(langue, C::MUTE, C::ITALIC) + peindre_("  ·  ", C::MUTE);
    encadrer(etiquette + peindre_(COPIER, C::ACCENT, C::BOLD));
  }

  void fermer_bloc() {
    // A block without code keeps its label on screen but is not recorded. For the others the last
    // line pushed is the last code line, as a closing fence draws nothing.
    if (dans_bloc_ && nb_lignes_bloc_ > 0) {
      bloc_.derniere = rendu_.lignes.size() - 1;
      rendu_.blocs.push_back(std::move(bloc_));
    }
    dans_bloc_ = false;
  }

  void code(std::string_view brute, const std::string& affichee) {
    // The counter, not an empty source, tells the first line: with code lines "" and "x" the
    // source must be "\nx". No line break follows the last line.
    if (nb_lignes_bloc_++ > 0) bloc_.source += '\n';
    bloc_.source.append(brute);
    // The 3 are the characters of " ▌ ", which keeps code rows as wide as the others. The padding
    // is painted with the text, so the background reaches the border.
    const std::size_t largeur = interieur_ - 3;  // the inner width is at least 40
    for (const auto& piece : couper_lignes(affichee, au_moins_8(static_cast<long>(largeur)))) {
      const std::size_t longueur = support::nb_caracteres(piece);
      rendu_.lignes.push_back(
          peindre_("  │", C::ACCENT) +
          peindre_(" ▌ " + piece + std::string(largeur > longueur ? largeur - longueur : 0, ' '), C::CODE,
                   C::BG_CODE) +
          peindre_("│", C::ACCENT));
    }
  }

  // Titles are not cut into pieces; a long one pushes the right border out.
  void titre(std::size_t niveau, std::string_view texte) {
    if (niveau <= 2)
      encadrer(styler_ligne(texte, peindre_, C::ACCENT, C::BOLD));
    else
      encadrer(styler_ligne(texte, peindre_, C::INK, C::ITALIC));
  }

  void element(std::string_view retrait, std::string_view marque, std::string_view texte) {
    const std::string puce = marque == "-" || marque == "*" ? "▸ " : std::string(marque) + " ";
    // Later pieces start under the text of the first: "  - x" has 2 characters of indent and 2 of
    // "▸ ", so 4, leaving 71 for text when the inner width is 76. A deep indent can use up the
    // width, and au_moins_8 then sets the floor.
    const std::size_t decalage = support::nb_caracteres(retrait) + support::nb_caracteres(puce);
    const auto pieces =
        couper_lignes(texte, au_moins_8(static_cast<long>(interieur_) - 1 - static_cast<long>(decalage)));
    // Needs couper_lignes to give at least one piece, even for an item without text.
    encadrer(std::string(retrait) + peindre_(puce, C::ACCENT, C::BOLD) +
             styler_ligne(pieces.front(), peindre_));
    for (std::size_t i = 1; i < pieces.size(); ++i)
      encadrer(std::string(decalage, ' ') + styler_ligne(pieces[i], peindre_));
  }

  // Held by reference: the caller's Pinceau must outlive the Cadre.
  const Pinceau& peindre_;
  std::size_t interieur_;
  Rendu rendu_;
  bool dans_bloc_ = false;
  std::size_t nb_lignes_bloc_ = 0;
  BlocCode bloc_;
};

}  // namespace

std::size_t largeur_interieure(int colonnes) {
  // 80 columns give 76, 100 give 88 and 20 give 40; the 4 taken off are the margin and borders.
  return static_cast<std::size_t>(std::clamp(colonnes - 4, 40, 88));
}

Rendu rendre_reponse(std::string_view reponse) {
  return rendre_reponse(reponse, support::colonnes_terminal(100));
}

Rendu rendre_reponse(std::string_view reponse, int colonnes, const Pinceau& peindre) {
  // Corps owns its text, so the cleaned temporary may end with this statement although the split
  // works on views into it.
  const Corps corps = separer_signature(support::assainir(reponse));
  Cadre cadre(peindre, largeur_interieure(colonnes));
  cadre.haut();
  // An answer made of the signature alone shows it inside the frame; one with nothing at all shows
  // SILENCE instead of an empty frame.
  if (support::est_blanc(corps.texte)) {
    cadre.encadrer(corps.signature ? peindre(SIGNATURE, C::ACCENT, C::ITALIC)
                                   : peindre(SILENCE, C::MUTE, C::ITALIC));
    cadre.bas();
    return std::move(cadre).resultat();
  }
  cadre.corps(corps.texte);
  cadre.bas();
  if (corps.signature) cadre.signature_dessous();
  return std::move(cadre).resultat();
}

std::vector<std::string> lignes_reponse(std::string_view reponse) { return rendre_reponse(reponse).lignes; }

// The screen receives the answer as given, without the frame; otherwise it is rendered here at the
// terminal's width.
void show_reply(std::string_view reponse) {
  if (const auto ecran = ecran_actif()) {
    ecran->ajouter_reponse(std::string(reponse));
    return;
  }
  afficher();
  for (const auto& ligne : lignes_reponse(reponse)) afficher(ligne);
  afficher();
}

// The first entry begins with its own line break, which makes the empty line above the error.
// Message and hint are cleaned before painting, so the colour sequences added here survive.
void show_error(const std::string& message, const std::string& indice) {
  const Pinceau peindre;
  std::vector<std::string> lignes = {peindre("\n  × " + std::string(ERROR_MSG), C::RED, C::BOLD),
                                     peindre("    " + support::assainir(message), C::RED)};
  if (!indice.empty()) lignes.push_back(peindre("    → " + support::assainir(indice), C::ACCENT));
  if (ecran_actif()) {
    for (const auto& ligne : lignes) afficher(ligne);
    afficher();
    return;
  }
  for (const auto& ligne : lignes) std::cerr << ligne << '\n';
  std::cerr << '\n' << std::flush;
}

// Written straight to standard output, without asking for an active screen.
void show_farewell() {
  const Pinceau peindre;
  std::cout << '\n'
            << peindre("  " + std::string(FAREWELL), C::INK, C::ITALIC) << '\n'
            << peindre("  ─── Velquin ───", C::DIM) << "\n\n"
            << std::flush;
}

}  // namespace velquin::cli::console
