/*
 * Checks a handle that runs a function in the background and keeps its outcome. Completion can be
 * seen through a pollable descriptor or a timed wait; the result call then returns the value or
 * rethrows the exception with its type.
 */
#include "velquin/cli/interruption/ouvrier.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "velquin/agent/agent.hpp"

namespace velquin::cli::interruption {
namespace {

using namespace std::chrono_literals;

// poll returns 1 once the descriptor is readable, 0 after one second without a signal.
bool fin_signalee(const Ouvrier& ouvrier) {
  pollfd attente{ouvrier.descripteur_fin(), POLLIN, 0};
  return ::poll(&attente, 1, 1000) == 1;
}

TEST(OuvrierConcurrence, ValeurErreursEtFinSignalee) {
  const Ouvrier valeur([] { return std::string("réponse"); });
  EXPECT_TRUE(fin_signalee(valeur));
  EXPECT_FALSE(valeur.actif());
  EXPECT_EQ(valeur.resultat(), "réponse");

  // The return type is spelled out because a lambda that only throws would deduce void.
  const Ouvrier erreur([]() -> std::string { throw std::invalid_argument("modèle absent"); });
  EXPECT_TRUE(erreur.attendre(1s));
  try {
    erreur.resultat();
    ADD_FAILURE() << "pas d'erreur";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "modèle absent");
  }

  const Ouvrier interrompu([]() -> std::string { throw agent::AgentInterrupted(); });
  EXPECT_TRUE(interrompu.attendre(1s));
  EXPECT_THROW(interrompu.resultat(), agent::AgentInterrupted);
}

// The handle goes first (a request given up on): the work still ends and finds what it owns.
TEST(OuvrierConcurrence, LeTravailSurvitASonDetenteur) {
  std::atomic<bool> liberer{false}, fini{false};
  {
    const Ouvrier ouvrier([&, texte = std::string(1000, 'x')] {
      while (!liberer.load()) std::this_thread::sleep_for(1ms);
      // Last use of the test's locals: the final loop waits for it before they go away. texte
      // belongs to the closure.
      fini.store(true);
      return texte;
    });
    EXPECT_FALSE(ouvrier.attendre(20ms));
    EXPECT_TRUE(ouvrier.actif());
  }
  liberer.store(true);
  while (!fini.load()) std::this_thread::sleep_for(1ms);
}

}  // namespace
}  // namespace velquin::cli::interruption
