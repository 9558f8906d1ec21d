#include "velquin/filesystem/operations/passage_proche.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "velquin/support/texte_unicode.hpp"

namespace velquin::filesystem::operations {

namespace {

constexpr std::size_t LONGUEUR_POPULAIRE = 200;
constexpr std::size_t LIGNES_PASSAGE = 15;
constexpr std::size_t LIGNES_AVANT = 2;
// The cells of position lists a window may take beyond twice its length to have them filled in one
// pass.
constexpr std::size_t CASIERS_SANS_COMPTAGE = 1 << 14;

// Code points are numbered by the needle: its distinct ones get 0, 1, 2...; any other one is ABSENT,
// which never equals a needle symbol, so nothing else about it matters.
constexpr int ABSENT = -1;
using Numeros = std::unordered_map<char32_t, int>;

std::vector<int> numeroter_aiguille(std::string_view a, Numeros& numeros) {
  std::vector<int> symboles;
  for (std::size_t pos = 0; pos < a.size();) {
    const auto insertion = numeros.try_emplace(support::lire_point(a, pos), static_cast<int>(numeros.size()));
    symboles.push_back(insertion.first->second);
  }
  return symboles;
}

// The b side: one sequence of which each comparison takes a window. The windows of a search overlap
// and are stretches of one text, so they share its conversion to needle symbols.
struct SequenceB {
  explicit SequenceB(std::size_t nb_numeros) : nb_symboles(nb_numeros) {}

  void ajouter(std::string_view texte, const Numeros& numeros) {
    for (std::size_t pos = 0; pos < texte.size();) {
      const auto it = numeros.find(support::lire_point(texte, pos));
      symboles.push_back(it == numeros.end() ? ABSENT : it->second);
    }
  }

  std::size_t nb_symboles;
  std::vector<int> symboles;
};

struct Bloc {
  std::size_t i = 0, j = 0, k = 0;
};

double ratio(std::size_t correspondances, std::size_t longueur_a, std::size_t longueur_b) {
  const std::size_t total = longueur_a + longueur_b;
  return total == 0 ? 1.0 : 2.0 * static_cast<double>(correspondances) / static_cast<double>(total);
}

// Counts the matching code points of the needle and one window of b. The window's positions of each
// needle symbol are listed once per window (none for a popular one). The length of the run ending at
// each position of b lives in a cell stamped with the row of a that wrote it, so that nothing needs
// clearing: a cell counts only when the row just before wrote it.
class Comparateur {
 public:
  Comparateur(const std::vector<int>& a, const SequenceB& b)
      : a_(a),
        b_(b),
        comptes_(b.nb_symboles),
        departs_(b.nb_symboles),
        suivantes_(b.nb_symboles),
        actives_(a.size()),
        premieres_(a.size() + 1) {}

  // M for a and b[debut, fin) or, as soon as M is sure to stay below `minimum`, some value below it.
  // The matches still to find can never outnumber the shorter side of each range still to search; the
  // longest ranges are searched first, as splitting them lowers that bound most. Once `patience` rows
  // have been visited with the outcome still in doubt, `plafond()`, a dearer bound of M, gets its say:
  // most windows are settled sooner, and paying for it on every one would cost more than it saves.
  template <typename Plafond>
  std::size_t correspondances(std::size_t debut, std::size_t fin, std::size_t minimum, std::size_t patience,
                              Plafond plafond) {
    const std::uint64_t depart = rangee_;
    debut_ = debut;
    cellules_utiles_ = fin - debut;
    if (cellules_.size() < fin - debut) cellules_.resize(fin - debut);
    indexer(debut, fin);
    std::size_t total = 0, reste = 0;
    bool consulte = false;
    a_voir_.clear();
    const auto chercher = [&](std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
      a_voir_.push_back({alo, ahi, blo, bhi});
      reste += cote_court(a_voir_.back());
      std::push_heap(a_voir_.begin(), a_voir_.end(), plus_court);
    };
    chercher(0, a_.size(), debut, fin);
    while (!a_voir_.empty() && total + reste >= minimum) {
      std::pop_heap(a_voir_.begin(), a_voir_.end(), plus_court);
      const auto [alo, ahi, blo, bhi] = a_voir_.back();
      reste -= cote_court(a_voir_.back());
      a_voir_.pop_back();
      const Bloc bloc = plus_long(alo, ahi, blo, bhi);
      if (bloc.k == 0) continue;
      total += bloc.k;
      if (alo < bloc.i && blo < bloc.j) chercher(alo, bloc.i, blo, bloc.j);
      if (bloc.i + bloc.k < ahi && bloc.j + bloc.k < bhi)
        chercher(bloc.i + bloc.k, ahi, bloc.j + bloc.k, bhi);
      if (!consulte && total + reste >= minimum && rangee_ - depart > patience) {
        consulte = true;
        if (const std::size_t borne = plafond(); borne < minimum) return borne;
      }
    }
    return total + reste;
  }

 private:
  using Plage = std::array<std::size_t, 4>;  // alo, ahi, blo, bhi

  static std::size_t cote_court(const Plage& plage) {
    return std::min(plage[1] - plage[0], plage[3] - plage[2]);
  }

  static bool plus_court(const Plage& x, const Plage& y) { return cote_court(x) < cote_court(y); }

  // The positions of the window are laid out by symbol in one array, and each row of a that has some
  // keeps its own stretch of it, so that the search reaches them without going through its symbol.
  // A symbol found more than `limite` times is popular: its list is left unused. When a room of
  // `limite` + 1 cells per symbol costs little more than the window itself, the lists are filled in
  // one pass, the cells past `limite` all landing on the last one; otherwise the symbols are counted
  // first and their lists packed.
  void indexer(std::size_t debut, std::size_t fin) {
    const std::size_t longueur = fin - debut;
    const std::size_t limite = longueur >= LONGUEUR_POPULAIRE ? longueur / 100 + 1 : longueur;
    std::fill(comptes_.begin(), comptes_.end(), 0);
    if (comptes_.size() * (limite + 1) <= 2 * longueur + CASIERS_SANS_COMPTAGE)
      ranger_en_une_passe(debut, fin, limite);
    else
      ranger_apres_comptage(debut, fin, limite);
    // Every row is written and those with positions kept, without a branch to mispredict.
    std::size_t nb_actives = 0;
    for (std::size_t i = 0; i < a_.size(); ++i) {
      premieres_[i] = nb_actives;
      actives_[nb_actives] = {i, departs_[a_[i]], suivantes_[a_[i]]};
      nb_actives += comptes_[a_[i]] != 0;
    }
    premieres_[a_.size()] = nb_actives;
  }

  // Both leave each symbol's list in positions_[departs_, suivantes_), and comptes_ at 0 for one
  // without a list.
  void ranger_en_une_passe(std::size_t debut, std::size_t fin, std::size_t limite) {
    const std::size_t place = limite + 1;
    if (positions_.size() < comptes_.size() * place) positions_.resize(comptes_.size() * place);
    for (std::size_t p = debut; p < fin; ++p) {
      const int s = b_.symboles[p];
      if (s == ABSENT) continue;
      positions_[static_cast<std::size_t>(s) * place + std::min(comptes_[s], limite)] = p;
      ++comptes_[s];
    }
    for (std::size_t s = 0; s < comptes_.size(); ++s) {
      if (comptes_[s] > limite) comptes_[s] = 0;
      departs_[s] = s * place;
      suivantes_[s] = departs_[s] + comptes_[s];
    }
  }

  void ranger_apres_comptage(std::size_t debut, std::size_t fin, std::size_t limite) {
    for (std::size_t p = debut; p < fin; ++p)
      if (b_.symboles[p] != ABSENT) ++comptes_[b_.symboles[p]];
    std::size_t cumul = 0;
    for (std::size_t s = 0; s < comptes_.size(); ++s) {
      if (comptes_[s] > limite) comptes_[s] = 0;
      departs_[s] = cumul;
      cumul += comptes_[s];
    }
    positions_.resize(cumul);
    std::copy(departs_.begin(), departs_.end(), suivantes_.begin());
    for (std::size_t p = debut; p < fin; ++p) {
      const int s = b_.symboles[p];
      if (s != ABSENT && comptes_[s] != 0) positions_[suivantes_[s]++] = p;
    }
  }

  // The longest run common to a[alo, ahi) and b[blo, bhi), first in a then first in b, found among
  // non-popular symbols and then widened over equal ones. Only the rows of a that have something to
  // look up are visited; a row that does not follow the previous visited one continues no run.
  Bloc plus_long(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
    Bloc meilleur{alo, blo, 0};
    std::size_t rangee_du_meilleur = ahi, suivante = ahi;
    // The first search of a window takes all of it: each list is then whole.
    const bool entiere = blo == debut_ && bhi == debut_ + cellules_utiles_;
    for (auto ligne = actives_.begin() + static_cast<std::ptrdiff_t>(premieres_[alo]),
              fin = actives_.begin() + static_cast<std::ptrdiff_t>(premieres_[ahi]);
         ligne != fin; ++ligne) {
      const std::size_t i = ligne->i;
      const bool suite = i == suivante;
      ++rangee_;
      const std::size_t* const liste = positions_.data();
      const auto [premier, dernier] = entiere ? std::pair(liste + ligne->debut, liste + ligne->fin)
                                              : dans(liste + ligne->debut, liste + ligne->fin, blo, bhi);
      // From the right, so that the cell left of j still holds the previous row when j reads it; among
      // equal runs of one row, the leftest therefore comes last.
      for (auto it = dernier; it != premier;) {
        const std::size_t c = *--it - debut_;
        const std::size_t k =
            suite && *it > blo && cellules_[c - 1].marque == rangee_ - 1 ? cellules_[c - 1].longueur + 1 : 1;
        cellules_[c] = {rangee_, k};
        if (k > meilleur.k || (k == meilleur.k && rangee_du_meilleur == i)) {
          meilleur = {i + 1 - k, *it + 1 - k, k};
          rangee_du_meilleur = i;
        }
      }
      suivante = i + 1;
    }
    etendre(meilleur, alo, ahi, blo, bhi);
    return meilleur;
  }

  // The part of a sorted list within [lo, hi). Lists of a long window hold a few positions each
  // (more would be popular), which a plain scan finds sooner than a binary search.
  using Iterateur = const std::size_t*;
  static std::pair<Iterateur, Iterateur> dans(Iterateur debut, Iterateur fin, std::size_t lo,
                                              std::size_t hi) {
    constexpr std::ptrdiff_t COURTE = 8;
    if (fin - debut > COURTE) {
      const auto premier = std::lower_bound(debut, fin, lo);
      return {premier, std::lower_bound(premier, fin, hi)};
    }
    auto premier = debut;
    while (premier != fin && *premier < lo) ++premier;
    auto dernier = premier;
    while (dernier != fin && *dernier < hi) ++dernier;
    return {premier, dernier};
  }

  void etendre(Bloc& bloc, std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) const {
    const auto& b = b_.symboles;
    while (bloc.i > alo && bloc.j > blo && a_[bloc.i - 1] == b[bloc.j - 1]) {
      --bloc.i;
      --bloc.j;
      ++bloc.k;
    }
    while (bloc.i + bloc.k < ahi && bloc.j + bloc.k < bhi && a_[bloc.i + bloc.k] == b[bloc.j + bloc.k])
      ++bloc.k;
  }

  const std::vector<int>& a_;
  const SequenceB& b_;
  // A row of a whose symbol the window holds, not popular: its positions are positions_[debut, fin).
  struct Rangee {
    std::size_t i, debut, fin;
  };
  std::vector<std::size_t> comptes_, departs_, suivantes_;  // by needle symbol
  std::vector<std::size_t> positions_;
  std::vector<Rangee> actives_;                  // as long as a; the rows before premieres_[|a|] count
  std::vector<std::size_t> premieres_;           // by row of a and one past, the first of actives_ from it
  std::vector<Plage> a_voir_;                    // the ranges still to search, a heap by their shorter side
  std::size_t debut_ = 0, cellules_utiles_ = 0;  // the window's start and length
  std::uint64_t rangee_ = 0;                     // counts the rows visited, the stamp of the cells they write
  struct Cellule {
    std::uint64_t marque = 0;
    std::size_t longueur = 0;
  };
  std::vector<Cellule> cellules_;
};

// The length of the longest common subsequence of the needle and a window of b, which bounds M
// from above: the matching blocks, in order in both texts, form a common subsequence. Computed a
// machine word of needle positions at a time (bit i of the state stands for position i of a, 0 once
// it ends a common subsequence), hence cheaper than M, though not than the few blocks that settle
// most windows.
class SousSuiteCommune {
 public:
  SousSuiteCommune(const std::vector<int>& a, std::size_t nb_symboles)
      : longueur_a_(a.size()), mots_((a.size() + 63) / 64), masques_(nb_symboles * mots_), etat_(mots_) {
    for (std::size_t i = 0; i < a.size(); ++i)
      masques_[a[i] * mots_ + i / 64] |= std::uint64_t{1} << (i % 64);
  }

  // The rows of matching that take about as long as one call to longueur() on that many positions of b.
  std::size_t cout(std::size_t longueur_b) const { return longueur_b * mots_ / 4; }

  std::size_t longueur(const std::vector<int>& b, std::size_t debut, std::size_t fin) {
    std::fill(etat_.begin(), etat_.end(), ~std::uint64_t{0});
    for (std::size_t p = debut; p < fin; ++p) {
      if (b[p] == ABSENT) continue;
      const std::uint64_t* masque = &masques_[b[p] * mots_];
      bool retenue = false;
      for (std::size_t w = 0; w < mots_; ++w) {
        // etat = (etat + u) | (etat - u), u = etat & masque; u lies within etat, so the difference
        // borrows nothing and only the sum carries from word to word.
        const std::uint64_t v = etat_[w], u = v & masque[w];
        const std::uint64_t somme = v + u, avec_retenue = somme + retenue;
        retenue = somme < v || avec_retenue < somme;
        etat_[w] = avec_retenue | (v & ~u);
      }
    }
    std::size_t uns = 0;
    for (std::size_t w = 0; w < mots_; ++w) {
      const std::size_t bits = std::min<std::size_t>(64, longueur_a_ - 64 * w);
      uns += static_cast<std::size_t>(
          std::popcount(bits == 64 ? etat_[w] : etat_[w] & ((std::uint64_t{1} << bits) - 1)));
    }
    return longueur_a_ - uns;
  }

 private:
  std::size_t longueur_a_, mots_;
  std::vector<std::uint64_t> masques_;  // by symbol, the needle positions that hold it
  std::vector<std::uint64_t> etat_;
};

struct Fenetre {
  std::size_t ligne = 0, debut = 0, fin = 0;
  double borne = 0;
};

// The windows of the search over the trimmed lines joined by LF (each window is a stretch of that
// text), each with an upper bound of its ratio: M cannot exceed the number of code points the window
// shares with the needle, counted with multiplicity. The counts slide with the window.
std::vector<Fenetre> fenetres(const std::vector<int>& a, const SequenceB& b,
                              const std::vector<std::size_t>& debuts, const std::vector<std::size_t>& fins,
                              std::size_t taille) {
  std::vector<std::size_t> besoin(b.nb_symboles), compte(b.nb_symboles);
  for (const int s : a) ++besoin[s];
  std::size_t communs = 0, gauche = 0, droite = 0;
  std::vector<Fenetre> resultat;
  for (std::size_t ligne = 0; ligne < debuts.size(); ++ligne) {
    const std::size_t debut = debuts[ligne], fin = fins[std::min(ligne + taille, debuts.size()) - 1];
    for (; droite < fin; ++droite) {
      const int s = b.symboles[droite];
      if (s != ABSENT && compte[s]++ < besoin[s]) ++communs;
    }
    for (; gauche < debut; ++gauche) {
      const int s = b.symboles[gauche];
      if (s != ABSENT && --compte[s] < besoin[s]) --communs;
    }
    resultat.push_back({ligne, debut, fin, ratio(communs, a.size(), fin - debut)});
  }
  return resultat;
}

// The first line whose window scores highest. Windows come in decreasing order of their shared code
// points; one that cannot beat the best score so far (nor tie it on an earlier line) is dropped while
// its blocks are being found, or on its common subsequence when that drags on, and the search ends
// once no window left can. The answer is the one that scoring every window would give: a snippet copied from
// another file, which resembles every window a little, would otherwise cost the full matching
// thousands of times.
std::size_t meilleure_ligne(const std::vector<std::string>& lignes, std::string_view aiguille) {
  Numeros numeros;
  const std::vector<int> a = numeroter_aiguille(aiguille, numeros);
  SequenceB b(numeros.size());
  std::vector<std::size_t> debuts, fins;
  for (const std::string& ligne : lignes) {
    if (!debuts.empty()) b.ajouter("\n", numeros);
    debuts.push_back(b.symboles.size());
    b.ajouter(support::rogner(ligne), numeros);
    fins.push_back(b.symboles.size());
  }
  std::vector<Fenetre> candidates = fenetres(
      a, b, debuts, fins, 1 + static_cast<std::size_t>(std::count(aiguille.begin(), aiguille.end(), '\n')));
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Fenetre& x, const Fenetre& y) { return x.borne > y.borne; });
  Comparateur comparateur(a, b);
  SousSuiteCommune sous_suite(a, b.nb_symboles);
  double meilleur_score = -1;
  std::size_t meilleure = 0;
  for (const Fenetre& f : candidates) {
    if (f.borne < meilleur_score) break;
    if (f.borne == meilleur_score && f.ligne > meilleure) continue;
    const auto gagne = [&](std::size_t m) {
      const double score = ratio(m, a.size(), f.fin - f.debut);
      return score > meilleur_score || (score == meilleur_score && f.ligne < meilleure);
    };
    // The fewest matches with which this window would change the answer; the ratio grows with them.
    std::size_t minimum = static_cast<std::size_t>(
        std::max(0.0, meilleur_score * static_cast<double>(a.size() + f.fin - f.debut) / 2 - 1));
    while (!gagne(minimum)) ++minimum;
    const std::size_t m =
        comparateur.correspondances(f.debut, f.fin, minimum, sous_suite.cout(f.fin - f.debut),
                                    [&] { return sous_suite.longueur(b.symboles, f.debut, f.fin); });
    if (m < minimum) continue;
    meilleur_score = ratio(m, a.size(), f.fin - f.debut);
    meilleure = f.ligne;
  }
  return meilleure;
}

}  // namespace

double ratio_similarite(std::string_view a, std::string_view b) {
  Numeros numeros;
  const std::vector<int> sa = numeroter_aiguille(a, numeros);
  SequenceB sb(numeros.size());
  sb.ajouter(b, numeros);
  Comparateur comparateur(sa, sb);
  const std::size_t m =
      comparateur.correspondances(0, sb.symboles.size(), 0, 0, [] { return std::size_t{0}; });
  return ratio(m, sa.size(), sb.symboles.size());
}

std::string passage_proche(const std::vector<std::string>& lignes, std::string_view aiguille) {
  if (lignes.empty()) return {};
  // An empty needle scores 0 everywhere, so the first line wins.
  const std::size_t meilleure = aiguille.empty() ? 0 : meilleure_ligne(lignes, aiguille);
  const std::size_t debut = meilleure >= LIGNES_AVANT ? meilleure - LIGNES_AVANT : 0;
  const std::size_t fin = std::min(debut + LIGNES_PASSAGE, lignes.size());
  std::string passage;
  for (std::size_t k = debut; k < fin; ++k) {
    if (k > debut) passage += '\n';
    passage += std::to_string(k + 1) + "|" + lignes[k];
  }
  return passage;
}

}  // namespace velquin::filesystem::operations
