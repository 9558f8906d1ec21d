/*
 * Gives both signals their default action, then blocks them in the constructing thread, so that
 * attendre() collects one with sigwait and no handler is involved.
 */
#include "serveurs/attente_arret.hpp"

#include <pthread.h>

#include <csignal>
#include <initializer_list>

namespace velquin::tests {

AttenteArret::AttenteArret() {
  sigemptyset(&arret_);
  for (int signal_arret : {SIGINT, SIGTERM}) {
    std::signal(signal_arret, SIG_DFL);
    sigaddset(&arret_, signal_arret);
  }
  pthread_sigmask(SIG_BLOCK, &arret_, nullptr);
}

void AttenteArret::attendre() const {
  int signal_recu = 0;
  sigwait(&arret_, &signal_recu);
}

}  // namespace velquin::tests
