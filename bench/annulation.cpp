// annulation [N]: how long Agent::ask takes to give up once cancel() is called while the model is
// still thinking. Each round starts a fixture server whose only step answers after 10 s, asks
// "bonjour" on a worker thread, cancels from this thread 200 ms later and times the interval from the
// cancel() call to the moment the worker catches AgentInterrupted. Prints the median, p95 and max in
// milliseconds on one line, "mediane_ms=… p95_ms=… max_ms=…", for bench/lancer-benchmarks.
//
// A fresh server per round, not one server fed a step per round: a cancelled request leaves its
// handler asleep until the server stops, and httplib's pool (8 workers) would be full after 8 rounds,
// so later requests would sit unread in its queue instead of being "thought about".

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "serveurs/fixture_ollama.hpp"
#include "velquin/agent/agent.hpp"

namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;
using velquin::support::Json;

constexpr auto ATTENTE_AVANT_ANNULATION = 200ms;

struct Resultat {
  std::atomic<bool> fini{false};
  Horloge::time_point attrape{};
  std::string echec;  // empty when AgentInterrupted was caught
};

void demander(velquin::agent::Agent& agent, Resultat& resultat) {
  try {
    const std::string reponse = agent.ask("bonjour");
    resultat.echec = "réponse reçue au lieu d'une interruption : " + reponse;
  } catch (const velquin::agent::AgentInterrupted&) {
    resultat.attrape = Horloge::now();
  } catch (const std::exception& erreur) {
    resultat.echec = std::string("exception inattendue : ") + erreur.what();
  }
  resultat.fini.store(true);
}

// One round; the cancel latency in milliseconds, or nothing (with a message) when the round went wrong.
std::optional<double> mesurer_une_fois() {
  velquin::tests::FixtureOllama fixture(Json::array({{{"texte", "trop tard"}, {"delai_ms", 10'000}}}));
  velquin::agent::OptionsAgent options;
  options.model = "m";
  options.host = fixture.hote();
  options.workspace = "/tmp";
  velquin::agent::Agent agent(std::move(options));
  Resultat resultat;
  std::jthread travailleur([&] { demander(agent, resultat); });
  std::this_thread::sleep_for(ATTENTE_AVANT_ANNULATION);
  if (fixture.nb_requetes() != 1 || resultat.fini.load()) {
    std::fprintf(stderr, "annulation : la requête n'était pas en cours au moment d'annuler\n");
    return std::nullopt;
  }
  const auto debut = Horloge::now();
  agent.cancel();
  travailleur.join();
  if (!resultat.echec.empty()) {
    std::fprintf(stderr, "annulation : %s\n", resultat.echec.c_str());
    return std::nullopt;
  }
  return std::chrono::duration<double, std::milli>(resultat.attrape - debut).count();
}

// Nearest-rank percentile of sorted values.
double centile(const std::vector<double>& tries, double p) {
  const auto rang = static_cast<std::size_t>(p / 100.0 * static_cast<double>(tries.size()) + 0.999999);
  return tries[std::clamp<std::size_t>(rang, 1, tries.size()) - 1];
}

double mediane(const std::vector<double>& tries) {
  const std::size_t n = tries.size();
  return n % 2 ? tries[n / 2] : (tries[n / 2 - 1] + tries[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int tours = argc > 1 ? std::atoi(argv[1]) : 30;
  if (tours <= 0) {
    std::fprintf(stderr, "usage : annulation [N]\n");
    return 2;
  }
  std::vector<double> durees;
  for (int i = 0; i < tours; ++i) {
    const auto duree = mesurer_une_fois();
    if (!duree) return 1;
    durees.push_back(*duree);
  }
  std::sort(durees.begin(), durees.end());
  std::printf("tours=%d mediane_ms=%.3f p95_ms=%.3f max_ms=%.3f\n", tours, mediane(durees),
              centile(durees, 95), durees.back());
  return 0;
}
