#pragma once
// The terminal in raw mode for as long as an object lives: keys arrive one by one without echo,
// Ctrl-C and Ctrl-Z arrive as keys, pasted text comes bracketed. The terminal gets its mode back
// (and bracketed paste off, the cursor shown, the attributes reset) on every way out: the
// destructor, and a fatal signal (the signal then goes on to its previous handling). A window
// resize is signalled through a descriptor that becomes readable.
//
// Threads: the thread that owns the terminal; at most one ModeBrut at a time.

#include <cstddef>
#include <string_view>

namespace velquin::cli::terminal {

class ModeBrut {
 public:
  // Switches descriptor `entree` to raw mode and, with `collage`, turns bracketed paste on through
  // `sortie`. When `entree` is no terminal or its mode cannot be changed, nothing changes and actif()
  // is false. `fin` is written to `sortie` first when the terminal is given back (the modes a caller
  // turns on after this: the mouse, the alternate screen); at most FIN_MAX bytes of it are kept.
  ModeBrut(int entree, int sortie, bool collage = true, std::string_view fin = {});
  static constexpr std::size_t FIN_MAX = 256;
  ~ModeBrut();
  ModeBrut(const ModeBrut&) = delete;
  ModeBrut& operator=(const ModeBrut&) = delete;

  bool actif() const { return actif_; }

  // Readable after a resize of the window; consommer_redimension empties it.
  static int descripteur_redimension();
  static bool consommer_redimension();

 private:
  bool actif_ = false;
};

}  // namespace velquin::cli::terminal
