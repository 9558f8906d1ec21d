#include "velquin/cli/ecran/fil_tour.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velquin::cli::ecran {
namespace {

using namespace std::chrono_literals;
using Fins = std::vector<std::optional<std::string>>;

// What the work thread reported through the callbacks, in order.
class Suivi {
 public:
  FilTour::Echec echec() {
    return [this](const std::string& message) {
      const std::lock_guard garde(verrou_);
      echecs_.push_back(message);
    };
  }
  FilTour::Fin fin() {
    return [this](std::optional<std::string> suivante) {
      const std::lock_guard garde(verrou_);
      fins_.push_back(std::move(suivante));
    };
  }
  std::vector<std::string> echecs() {
    const std::lock_guard garde(verrou_);
    return echecs_;
  }
  Fins fins() {
    const std::lock_guard garde(verrou_);
    return fins_;
  }

 private:
  std::mutex verrou_;
  std::vector<std::string> echecs_;
  Fins fins_;
};

// Two lines typed while one runs: the last one is kept, the running one is interrupted (its
// processes told), and the kept line is handed over when it ends. A handler that throws is reported
// and still ends its line.
TEST(FilTourConcurrence, LigneGardeeInterruptionEtEchec) {
  Suivi suivi;
  FilTour fil(suivi.echec(), suivi.fin());
  fil.reinitialiser(nullptr, [&fil](const std::string& ligne) {
    if (ligne == "boum") throw std::runtime_error("boum");
    const auto limite = std::chrono::steady_clock::now() + 10s;
    while (!fil.annulation().demandee() && std::chrono::steady_clock::now() < limite)
      std::this_thread::sleep_for(1ms);
  });
  EXPECT_FALSE(fil.mettre_en_attente("trop tôt")) << "no line runs: nothing to follow";
  fil.lancer("lent");
  EXPECT_TRUE(fil.occupe());
  EXPECT_TRUE(fil.mettre_en_attente("premier"));
  EXPECT_TRUE(fil.mettre_en_attente("second"));
  fil.interrompre();
  EXPECT_TRUE(fil.interrompu());
  fil.attendre_fin();
  EXPECT_FALSE(fil.occupe());
  EXPECT_FALSE(fil.interrompu());
  EXPECT_EQ(suivi.fins(), (Fins{"second"}));

  fil.lancer("boum");
  EXPECT_FALSE(fil.annulation().demandee()) << "a new line starts uninterrupted";
  fil.attendre_fin();
  EXPECT_EQ(suivi.echecs(), (std::vector<std::string>{"boum"}));
  EXPECT_EQ(suivi.fins(), (Fins{"second", std::nullopt}));
}

// A line typed just as the running one ends is either taken by that end or refused (to be run at
// once by the caller): never lost, never handed over twice.
TEST(FilTourConcurrence, LigneTapeeALaFinNiPerdueNiDoublee) {
  Suivi suivi;
  FilTour fil(suivi.echec(), suivi.fin());
  fil.reinitialiser(nullptr, [](const std::string&) {});
  constexpr std::size_t TOURS = 300;
  std::vector<bool> gardees;
  for (std::size_t tour = 0; tour < TOURS; ++tour) {
    fil.lancer("vite");
    gardees.push_back(fil.mettre_en_attente("suite"));
    fil.attendre_fin();
  }
  const Fins fins = suivi.fins();
  ASSERT_EQ(fins.size(), TOURS);
  for (std::size_t tour = 0; tour < TOURS; ++tour)
    EXPECT_EQ(fins[tour], gardees[tour] ? std::optional<std::string>("suite") : std::nullopt) << tour;
}

}  // namespace
}  // namespace velquin::cli::ecran
