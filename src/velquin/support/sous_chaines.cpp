/*
 * Builds the automaton one byte at a time, then answers a query by walking it from state 0, the
 * empty text. Extending starts from dernier_, the state of all the text read so far, and climbs
 * the lien chain through ever shorter suffixes until -1. States refer to each other by index in
 * etats_.
 */
#include "velquin/support/sous_chaines.hpp"

#include <algorithm>

namespace velquin::support {

IndexSousChaines::IndexSousChaines(std::string_view texte) {
  // Room for the root and two states per byte, so the vector never reallocates during
  // construction.
  etats_.reserve(2 * texte.size() + 1);
  etats_.emplace_back();
  for (const char c : texte) etendre(static_cast<unsigned char>(c));
}

bool IndexSousChaines::contient(std::string_view motif) const {
  int e = 0;
  for (const char c : motif) {
    e = suivant(e, static_cast<unsigned char>(c));
    if (e < 0) return false;
  }
  return true;
}

int IndexSousChaines::suivant(int e, unsigned char octet) const {
  const auto& transitions = etat(e).transitions;
  const auto it = std::lower_bound(transitions.begin(), transitions.end(), octet,
                                   [](const auto& t, unsigned char o) { return t.first < o; });
  return it != transitions.end() && it->first == octet ? it->second : -1;
}

void IndexSousChaines::poser(int e, unsigned char octet, int cible) {
  auto& transitions = etat(e).transitions;
  const auto it = std::lower_bound(transitions.begin(), transitions.end(), octet,
                                   [](const auto& t, unsigned char o) { return t.first < o; });
  if (it != transitions.end() && it->first == octet) {
    it->second = cible;
  } else {
    // Inserting at the lower bound keeps the list sorted by byte, which the binary search in
    // suivant needs.
    transitions.insert(it, {octet, cible});
  }
}

// The classic online construction: one new state per byte, and at most one clone.
void IndexSousChaines::etendre(unsigned char octet) {
  const int nouveau = static_cast<int>(etats_.size());
  etats_.push_back({etat(dernier_).longueur + 1, -1, {}});
  int p = dernier_;
  while (p >= 0 && suivant(p, octet) < 0) {
    poser(p, octet, nouveau);
    p = etat(p).lien;
  }
  if (p < 0) {
    etat(nouveau).lien = 0;
  } else {
    const int q = suivant(p, octet);
    if (etat(p).longueur + 1 == etat(q).longueur) {
      etat(nouveau).lien = q;
    } else {
      // In "abb", the last b finds state 0 leading to state 2, whose length is 2 and not 1; clone
      // 4 takes length 1 and state 0 now leads there.
      const int clone = static_cast<int>(etats_.size());
      Etat copie = etat(q);
      copie.longueur = etat(p).longueur + 1;
      etats_.push_back(std::move(copie));
      while (p >= 0 && suivant(p, octet) == q) {
        poser(p, octet, clone);
        p = etat(p).lien;
      }
      etat(q).lien = clone;
      etat(nouveau).lien = clone;
    }
  }
  dernier_ = nouveau;
}

}  // namespace velquin::support
