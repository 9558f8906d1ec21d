#pragma once
// Answers "is this a substring of that text?" in time proportional to the candidate alone, however
// often it is asked: a suffix automaton of the text (at most twice as many states as bytes), built
// once in linear time. Immutable once built; any number of threads may query it.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace velquin::support {

class IndexSousChaines {
 public:
  explicit IndexSousChaines(std::string_view texte);

  // Byte-wise; the empty text is in every text.
  bool contient(std::string_view motif) const;

 private:
  struct Etat {
    std::size_t longueur = 0;
    int lien = -1;
    // Few per state in practice: a sorted list beats a 256-entry table by far in memory.
    std::vector<std::pair<unsigned char, int>> transitions;
  };

  Etat& etat(int i) { return etats_[static_cast<std::size_t>(i)]; }
  const Etat& etat(int i) const { return etats_[static_cast<std::size_t>(i)]; }
  int suivant(int e, unsigned char octet) const;
  void poser(int e, unsigned char octet, int cible);
  void etendre(unsigned char octet);

  std::vector<Etat> etats_;
  int dernier_ = 0;
};

}  // namespace velquin::support
