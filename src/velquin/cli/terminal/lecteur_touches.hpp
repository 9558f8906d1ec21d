#pragma once
// Key events read from a terminal descriptor: waits for the keys, the resize descriptor or a time
// limit, and settles a lone ESC after a short wait so that Escape answers at once.
//
// One thread at a time.

#include "velquin/cli/terminal/touches.hpp"

namespace velquin::cli::terminal {

struct Lecture {
  enum class Sorte { evenement, redimension, delai, fin };
  Sorte sorte = Sorte::delai;
  Evenement evenement;
};

class LecteurTouches {
 public:
  // How long the bytes after an ESC may lag behind it before the ESC counts as the Escape key.
  static constexpr int DELAI_ECHAP_MS = 25;

  // `redimension`: a descriptor that becomes readable on a resize, or -1.
  explicit LecteurTouches(int entree, int redimension = -1) : entree_(entree), redimension_(redimension) {}

  // The next event, waiting at most `delai_ms` for the keys (-1: no limit). `fin` once the input has
  // ended and everything read before has been handed out.
  Lecture lire(int delai_ms);

 private:
  bool recevoir(int delai_ms, Lecture& lecture);

  int entree_;
  int redimension_;
  Decodeur decodeur_;
  bool fin_ = false;
};

}  // namespace velquin::cli::terminal
