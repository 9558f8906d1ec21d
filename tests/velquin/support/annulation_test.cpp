#include "velquin/support/annulation.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>

namespace velquin::support {
namespace {

using namespace std::chrono_literals;

bool lisible(const Annulation& annulation, int attente_ms) {
  pollfd attente{annulation.descripteur(), POLLIN, 0};
  return ::poll(&attente, 1, attente_ms) == 1;
}

// The descriptor follows the flag: a request from another thread wakes a waiting poll, a reset
// makes it quiet again however many requests came before, and a new request wakes it once more.
TEST(ConcurrenceAnnulation, LeDescripteurSuitLaDemande) {
  Annulation annulation;
  EXPECT_FALSE(lisible(annulation, 0));
  std::jthread demandeur([&] {
    std::this_thread::sleep_for(50ms);
    annulation.demander();
  });
  EXPECT_TRUE(lisible(annulation, 10000));
  EXPECT_TRUE(annulation.demandee());
  demandeur.join();

  annulation.demander();
  annulation.effacer();
  EXPECT_FALSE(annulation.demandee());
  EXPECT_FALSE(lisible(annulation, 0));
  annulation.effacer();
  annulation.demander();
  EXPECT_TRUE(lisible(annulation, 0));
}

}  // namespace
}  // namespace velquin::support
