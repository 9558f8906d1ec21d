/*
 * Raw lines reach the screen in two steps: text is cut at its line feeds into brut_, then
 * fragments() wraps whatever lies past frag_src_ into frags_, with origine_ giving the raw line
 * behind each piece. Edits only drop the stale tail of that cache, so fragments() must run again
 * before display indices are used. The view and the selection both count in wrapped pieces, not
 * raw lines.
 */
#include "velquin/cli/ecran/journal.hpp"

#include <algorithm>

#include "velquin/cli/console/couleurs.hpp"
#include "velquin/support/terminal.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::ecran {

namespace {

constexpr std::string_view REMISE = "\x1b[0m";
constexpr int LARGEUR_MIN_ENVELOPPE = 8;

// The length of the colour sequence at `pos` (ESC "[" up to the next "m", no line feed between), or 0.
std::size_t sequence_sgr(std::string_view texte, std::size_t pos) {
  if (texte[pos] != '\x1b' || pos + 1 >= texte.size() || texte[pos + 1] != '[') return 0;
  for (std::size_t i = pos + 2; i < texte.size(); ++i) {
    if (texte[i] == 'm') return i + 1 - pos;
    // A sequence broken by a line feed is no sequence: its ESC passes as ordinary text and
    // decouper_lignes still sees the line feed.
    if (texte[i] == '\n') return 0;
  }
  return 0;
}

// The characters of a display line's plain text, `de` to `a` (code points).
std::string tranche(const std::string& piece, int de, int a) {
  const std::string brut = console::sans_couleurs(piece);
  // Both bounds start at the end of the text, so an `a` past the last character, such as
  // FIN_DE_LIGNE, takes the rest, and a `de` past it gives an empty string.
  std::size_t pos = 0, debut = brut.size(), fin = brut.size();
  for (int rang = 0; pos < brut.size(); ++rang) {
    if (rang == de) debut = pos;
    if (rang == a) {
      fin = pos;
      break;
    }
    support::lire_point(brut, pos);
  }
  return debut >= fin ? std::string() : brut.substr(debut, fin - debut);
}

int longueur(const std::string& piece) { return static_cast<int>(console::longueur_visible(piece)); }

}  // namespace

std::vector<std::string> decouper_lignes(std::string_view texte) {
  std::vector<std::string> lignes;
  std::string style, courante;
  for (std::size_t pos = 0; pos < texte.size();) {
    if (const std::size_t n = sequence_sgr(texte, pos)) {
      const std::string_view sequence = texte.substr(pos, n);
      courante.append(sequence);
      // Sequences pile up until this exact reset, so bold followed by red are both replayed, in
      // order, at the start of the next line.
      if (sequence == REMISE)
        style.clear();
      else
        style.append(sequence);
      pos += n;
    } else if (texte[pos] == '\n') {
      lignes.push_back(std::exchange(courante, style));
      ++pos;
    } else {
      courante.push_back(texte[pos++]);
    }
  }
  lignes.push_back(std::move(courante));
  return lignes;
}

std::vector<std::string> envelopper(std::string_view ligne, int largeur) {
  if (largeur < LARGEUR_MIN_ENVELOPPE) return {std::string(ligne)};
  // Pieces are cut from the line whole rather than built a character at a time: a resize wraps
  // every line of the journal again.
  std::vector<std::string> pieces;
  std::string_view style, ouverture;  // the last colour sequence met; the one the piece opens with
  std::size_t debut = 0;
  int occupee = 0;
  const auto couper = [&](std::size_t fin, bool fermer) {
    std::string piece;
    piece.reserve(ouverture.size() + (fin - debut) + REMISE.size());
    piece.append(ouverture).append(ligne.substr(debut, fin - debut));
    if (fermer) piece.append(REMISE);
    pieces.push_back(std::move(piece));
  };
  for (std::size_t pos = 0; pos < ligne.size();) {
    if (const std::size_t n = sequence_sgr(ligne, pos)) {
      style = ligne.substr(pos, n);
      pos += n;
      continue;
    }
    const std::size_t caractere = pos;
    // ASCII takes one cell: the width table is only asked for the rest.
    int cellules = 1;
    if (static_cast<unsigned char>(ligne[pos]) < 0x80)
      ++pos;
    else
      cellules = std::max(0, support::largeur_affichage(support::lire_point(ligne, pos)));
    // A character that does not fit opens the next piece: at width 8 with 7 cells taken, a
    // two-cell one makes 9 and is moved. Testing `occupee` first keeps a piece from being cut
    // before it holds something visible.
    if (occupee > 0 && occupee + cellules > largeur) {
      couper(caractere, true);
      // Sequences met just before this character stay in the piece already cut, hence the need to
      // open the new one with `style`.
      ouverture = style;
      debut = caractere;
      occupee = 0;
    }
    occupee += cellules;
  }
  // An empty line still gives one empty piece, so that each raw line keeps an entry in origine_.
  if (debut < ligne.size() || !ouverture.empty() || pieces.empty()) couper(ligne.size(), false);
  return pieces;
}

void Journal::ajouter_texte(std::string_view texte) {
  for (auto& ligne : decouper_lignes(texte)) brut_.push_back(std::move(ligne));
}

void Journal::invalider(std::size_t indice) {
  // Lines from frag_src_ on are not wrapped yet: there is nothing to drop.
  if (indice >= frag_src_) return;
  const auto premiere = std::lower_bound(origine_.begin(), origine_.end(), indice);
  const auto garde = premiere - origine_.begin();
  origine_.erase(premiere, origine_.end());
  frags_.erase(frags_.begin() + garde, frags_.end());
  frag_src_ = indice;
}

void Journal::remplacer(std::size_t indice, std::string ligne) {
  brut_[indice] = std::move(ligne);
  invalider(indice);
}

void Journal::inserer(std::size_t indice, std::vector<std::string> lignes) {
  brut_.insert(brut_.begin() + static_cast<std::ptrdiff_t>(indice), std::make_move_iterator(lignes.begin()),
               std::make_move_iterator(lignes.end()));
  invalider(indice);
}

// The range must lie within brut_: `indice` + `nombre` may not exceed taille().
void Journal::supprimer(std::size_t indice, std::size_t nombre) {
  const auto debut = brut_.begin() + static_cast<std::ptrdiff_t>(indice);
  brut_.erase(debut, debut + static_cast<std::ptrdiff_t>(nombre));
  invalider(indice);
}

void Journal::vider() {
  brut_.clear();
  invalider();
  debut_ = 0;
  suivre_ = true;
  effacer_selection();
}

std::size_t Journal::fragments(int largeur) {
  if (largeur != largeur_) {
    invalider();
    largeur_ = largeur;
  }
  for (; frag_src_ < brut_.size(); ++frag_src_) {
    for (auto& piece : envelopper(brut_[frag_src_], largeur)) {
      frags_.push_back(std::move(piece));
      origine_.push_back(frag_src_);
    }
  }
  // An empty journal counts as one line although frags_ holds none, so this number is no bound for
  // affichee().
  return std::max<std::size_t>(frags_.size(), 1);
}

std::optional<std::size_t> Journal::origine(int indice) const {
  if (indice < 0 || static_cast<std::size_t>(indice) >= origine_.size()) return std::nullopt;
  return origine_[static_cast<std::size_t>(indice)];
}

std::size_t Journal::debut_pour(std::size_t lignes, int hauteur) {
  const std::size_t h = static_cast<std::size_t>(std::max(1, hauteur));
  // With 100 lines and a height of 20 the last start is 80: a debut_ of 90 left from a longer log
  // is brought back to 80, and the view follows the end again.
  const std::size_t plus_grand = lignes > h ? lignes - h : 0;
  if (!suivre_) {
    debut_ = std::min(debut_, plus_grand);
    suivre_ = debut_ == plus_grand;
  }
  if (suivre_) debut_ = plus_grand;
  return debut_;
}

void Journal::defiler(int delta) {
  const auto n = static_cast<long>(frags_.size());
  const long h = std::max(1, hauteur_vue_);
  if (n <= h) {
    suivre_ = true;
    debut_ = 0;
    return;
  }
  const long plus_grand = n - h;
  // While following, the start is taken from the current end, as debut_ may date from before the
  // latest lines. From 80, a delta of 3 gives 77 and stops following; -3 then returns to 80 and
  // resumes it.
  const long depart = suivre_ ? plus_grand : static_cast<long>(debut_);
  const long cible = std::clamp(depart - delta, 0L, plus_grand);
  debut_ = static_cast<std::size_t>(cible);
  suivre_ = cible == plus_grand;
}

void Journal::page(bool vers_anciennes) {
  // One line stays in common between two pages: a height of 20 moves by 19.
  const int pas = std::max(1, hauteur_vue_ - 1);
  defiler(vers_anciennes ? pas : -pas);
}

bool Journal::decale() const {
  return !suivre_ && frags_.size() > static_cast<std::size_t>(std::max(1, hauteur_vue_));
}

std::optional<Position> Journal::position(int ligne_contenu, int colonne) const {
  if (frags_.empty()) return std::nullopt;
  // Rows above the first piece map to its start and rows below the last one to its end, so a drag
  // may leave the text. The column is not limited to the line's length here; tranche() copes with
  // that.
  const int ligne = ligne_contenu - pad_;
  if (ligne < 0) return Position{0, 0};
  const int derniere = static_cast<int>(frags_.size()) - 1;
  if (ligne > derniere) return Position{derniere, longueur(frags_.back())};
  return Position{ligne, std::max(0, colonne)};
}

// Both ends must be set. A drag upward leaves sel_fin_ before sel_, hence the swap.
std::pair<Position, Position> Journal::ordonnees() const {
  const auto avant = [](Position a, Position b) {
    return a.ligne != b.ligne ? a.ligne < b.ligne : a.colonne < b.colonne;
  };
  return avant(*sel_fin_, *sel_) ? std::pair{*sel_fin_, *sel_} : std::pair{*sel_, *sel_fin_};
}

std::optional<std::pair<int, int>> Journal::bornes_ligne(std::size_t indice) const {
  if (!sel_ || !sel_fin_ || *sel_ == *sel_fin_) return std::nullopt;
  const auto [premiere, seconde] = ordonnees();
  const int ligne = static_cast<int>(indice);
  if (ligne < premiere.ligne || ligne > seconde.ligne) return std::nullopt;
  const int de = ligne == premiere.ligne ? premiere.colonne : 0;
  const int a = ligne == seconde.ligne ? seconde.colonne : FIN_DE_LIGNE;
  if (de >= a) return std::nullopt;
  return std::pair{de, a};
}

std::string Journal::texte_selection() const {
  if (!sel_ || !sel_fin_ || *sel_ == *sel_fin_) return {};
  const auto [premiere, seconde] = ordonnees();
  std::string texte;
  // The pieces may have become fewer since the selection was made, so its end is held to the last
  // one.
  const int derniere = std::min(seconde.ligne, static_cast<int>(frags_.size()) - 1);
  for (int ligne = premiere.ligne; ligne <= derniere; ++ligne) {
    if (ligne > premiere.ligne) texte += '\n';
    const int de = ligne == premiere.ligne ? premiere.colonne : 0;
    const int a = ligne == seconde.ligne ? seconde.colonne : FIN_DE_LIGNE;
    texte += tranche(frags_[static_cast<std::size_t>(ligne)], de, a);
  }
  return texte;
}

void Journal::commencer_selection(Position position) {
  // Equal ends make a plain click, with nothing selected, until etendre_selection() moves the
  // second.
  sel_ = position;
  sel_fin_ = position;
  glisser_ = true;
}

void Journal::effacer_selection() {
  sel_.reset();
  sel_fin_.reset();
  glisser_ = false;
}

}  // namespace velquin::cli::ecran
