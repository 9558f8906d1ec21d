#pragma once
// Ctrl-C as an event the main thread can wait for. While a GardeSigint lives, SIGINT no longer kills
// the process: the handler only writes one byte into a pipe, and the main thread decides what an
// interruption means (cancel the request, leave the loop).

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace velquin::cli::interruption {

class GardeSigint {
 public:
  GardeSigint();
  ~GardeSigint();
  GardeSigint(const GardeSigint&) = delete;
  GardeSigint& operator=(const GardeSigint&) = delete;

  int descripteur() const { return lecture_; }
  // Consumes the pending interruptions; true when there was at least one.
  bool consommer();

 private:
  int lecture_ = -1;
  int ecriture_ = -1;
};

// Runs `travail` on a worker thread while the calling thread waits; each Ctrl-C calls
// `sur_interruption` (which must make `travail` end soon). Rethrows what `travail` threw.
void executer_interruptible(GardeSigint& garde, const std::function<void()>& travail,
                            const std::function<void()>& sur_interruption);

// Reads one line of standard input; nothing at end of input or on Ctrl-C. The line break is removed.
class LecteurLignes {
 public:
  explicit LecteurLignes(GardeSigint& garde) : garde_(garde) {}
  std::optional<std::string> lire();

 private:
  GardeSigint& garde_;
  std::string tampon_;
  bool fin_ = false;
};

}  // namespace velquin::cli::interruption
