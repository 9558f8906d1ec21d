/*
 * Each read asks the decoder first, then waits on the descriptors and feeds it new bytes, looping
 * until there is an event or another answer to return. Bytes read in one go can thus serve several
 * calls without waiting again.
 */
#include "velquin/cli/terminal/lecteur_touches.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "velquin/cli/terminal/mode_brut.hpp"

namespace velquin::cli::terminal {

// Waits for bytes and feeds them to the decoder; false with `lecture` set when the wait itself is the
// answer (a resize, the time limit, the end of the input).
bool LecteurTouches::recevoir(int delai_ms, Lecture& lecture) {
  pollfd attente[2] = {{entree_, POLLIN, 0}, {redimension_, POLLIN, 0}};
  const int prets = ::poll(attente, redimension_ >= 0 ? 2 : 1, delai_ms);
  // An interrupted wait counts as progress: lire loops and polls again with the full delay.
  if (prets < 0 && errno == EINTR) return true;
  if (prets <= 0) {
    lecture.sorte = prets == 0 ? Lecture::Sorte::delai : Lecture::Sorte::fin;
    return false;
  }
  if (redimension_ >= 0 && attente[1].revents != 0 && ModeBrut::consommer_redimension()) {
    lecture.sorte = Lecture::Sorte::redimension;
    return false;
  }
  char octets[4096];
  const ssize_t lus = ::read(entree_, octets, sizeof octets);
  // End of input or a real error only sets the flag; true sends lire back to empty the decoder
  // before it answers `fin`.
  if (lus > 0)
    decodeur_.ajouter({octets, static_cast<std::size_t>(lus)});
  else if (lus == 0 || errno != EINTR)
    fin_ = true;
  return true;
}

Lecture LecteurTouches::lire(int delai_ms) {
  while (true) {
    if (auto evenement = decodeur_.suivant()) return {Lecture::Sorte::evenement, std::move(*evenement)};
    if (fin_) {
      if (auto reste = decodeur_.forcer()) return {Lecture::Sorte::evenement, std::move(*reste)};
      return {Lecture::Sorte::fin, {}};
    }
    // An unfinished sequence replaces the caller's limit, even -1, with the short one.
    const bool en_attente = decodeur_.en_attente();
    Lecture lecture;
    if (recevoir(en_attente ? DELAI_ECHAP_MS : delai_ms, lecture)) continue;
    if (lecture.sorte == Lecture::Sorte::delai && en_attente) {
      if (auto evenement = decodeur_.forcer()) return {Lecture::Sorte::evenement, std::move(*evenement)};
    }
    return lecture;
  }
}

}  // namespace velquin::cli::terminal
