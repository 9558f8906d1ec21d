#pragma once
// The end of a fixture server run by hand: SIGINT or SIGTERM, awaited by the main thread.

#include <signal.h>

namespace velquin::tests {

class AttenteArret {
 public:
  // Blocks both signals. Make it before the server's threads exist, so that they inherit the mask
  // and the signal reaches attendre(). An ignored signal would be discarded even while blocked, and
  // a shell starts background jobs with SIGINT ignored: hence the default disposition first.
  AttenteArret();

  // Returns once one of the two signals has come.
  void attendre() const;

 private:
  sigset_t arret_{};
};

}  // namespace velquin::tests
