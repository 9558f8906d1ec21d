// The full-screen application's costs. Google Benchmark on a journal of 100 000 raw lines: appending
// one line and drawing the screen (composition and the bytes for the terminal), and a resize that
// wraps every line again; the resident memory once the journal is drawn. Then, with `--rafale`, a
// burst of 10 000 tool lines from four threads into the screen running on a pseudo-terminal: how long
// the screen takes to show the last line once the burst has ended, and whether every line is there.
// bench/lancer-benchmarks-ecran reports the figures.
#include "velquin/cli/ecran/ecran.hpp"

#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "velquin/agent/agent.hpp"
#include "velquin/cli/commandes/session.hpp"
#include "velquin/cli/terminal/rendu.hpp"

namespace {

using namespace velquin::cli;
using Horloge = std::chrono::steady_clock;

constexpr int LIGNES_JOURNAL = 100000;
constexpr int COLONNES = 120;
constexpr int LIGNES = 40;

// A line as a tool or an answer writes it: colours and about a hundred characters.
std::string ligne_de(int i) {
  return "\x1b[38;2;236;234;228m  ligne " + std::to_string(i) + " : lecture du fichier src/module_" +
         std::to_string(i % 97) + ".cpp, 120 lignes lues, aucune erreur signalée par l'outil\x1b[0m";
}

ecran::Ecran& ecran_rempli() {
  static ecran::Ecran ecran(-1, -1);
  static bool rempli = false;
  if (!rempli) {
    for (int i = 0; i < LIGNES_JOURNAL; ++i) ecran.ecrire(ligne_de(i));
    ecran.composer(COLONNES, LIGNES);
    rempli = true;
  }
  return ecran;
}

long rss_ko() {
  std::ifstream statut("/proc/self/status");
  for (std::string ligne; std::getline(statut, ligne);)
    if (ligne.rfind("VmRSS:", 0) == 0) return std::stol(ligne.substr(6));
  return -1;
}

void BM_ajout_et_dessin(benchmark::State& etat) {
  ecran::Ecran& ecran = ecran_rempli();
  terminal::Rendu rendu(terminal::ModeCouleur::vraie);
  const auto premiere = ecran.composer(COLONNES, LIGNES);
  benchmark::DoNotOptimize(rendu.dessiner(premiere.grille, premiere.curseur));
  int i = LIGNES_JOURNAL;
  std::size_t octets = 0;
  for (auto _ : etat) {
    ecran.ecrire(ligne_de(i++));
    const auto image = ecran.composer(COLONNES, LIGNES);
    octets += rendu.dessiner(image.grille, image.curseur).size();
  }
  etat.counters["octets_par_dessin"] = static_cast<double>(octets) / static_cast<double>(etat.iterations());
  etat.counters["rss_mo"] = static_cast<double>(rss_ko()) / 1024.0;
}
BENCHMARK(BM_ajout_et_dessin)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_redimension(benchmark::State& etat) {
  ecran::Ecran& ecran = ecran_rempli();
  int largeur = COLONNES;
  for (auto _ : etat) {
    largeur = largeur == COLONNES ? COLONNES - 37 : COLONNES;
    benchmark::DoNotOptimize(ecran.composer(largeur, LIGNES));
  }
  ecran.composer(COLONNES, LIGNES);
}
BENCHMARK(BM_redimension)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

// The burst: prints "ms from its end to its last line shown;tool lines in the journal;lines sent".
int rafale() {
  constexpr int PAR_FIL = 2500;
  int maitre = -1, esclave = -1;
  winsize taille{LIGNES, COLONNES, 0, 0};
  if (::openpty(&maitre, &esclave, nullptr, nullptr, &taille) != 0) return 1;
  char modele[] = "/tmp/velquin-bench-ecran-XXXXXX";
  if (::mkdtemp(modele) == nullptr) return 1;
  velquin::agent::OptionsAgent options;
  options.model = "m";
  options.host = "http://127.0.0.1:9";
  auto agent = velquin::agent::Agent::files(std::string(modele), std::move(options));
  commandes::Session session{.agent = *agent, .ollama_host = "", .sandbox_backend = ""};
  auto ecran = std::make_shared<ecran::Ecran>(esclave, esclave);
  std::atomic<bool> arret{false}, vu{false};
  std::thread lecteur([&] {
    std::string recu;
    char tampon[65536];
    while (!arret.load()) {
      pollfd attente{maitre, POLLIN, 0};
      if (::poll(&attente, 1, 5) <= 0) continue;
      const ssize_t n = ::read(maitre, tampon, sizeof tampon);
      if (n <= 0) continue;
      recu.append(tampon, static_cast<std::size_t>(n));
      if (recu.find("témoin-final") != std::string::npos) vu.store(true);
      if (recu.size() > 4096) recu.erase(0, recu.size() - 64);
    }
  });
  std::atomic<Horloge::rep> fin_rafale{0};
  std::thread application([&] {
    ecran::Ecran::lancer(ecran, session, "m", [&](const std::string&) {
      std::vector<std::thread> fils;
      for (int k = 0; k < 4; ++k)
        fils.emplace_back([&, k] {
          const std::string nom = "agent" + std::to_string(k) + ":read";
          for (int i = 0; i < PAR_FIL / 2; ++i) {
            ecran->outil_debut(nom, {{"path", "src/f" + std::to_string(i) + ".cpp"}});
            ecran->outil_fin(nom, velquin::support::Json("{\"ok\": true}"));
          }
        });
      for (auto& fil : fils) fil.join();
      fin_rafale.store(Horloge::now().time_since_epoch().count());
      ecran->ecrire("témoin-final");
    });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  (void)!::write(maitre, "go\r", 3);
  while (!vu.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto montre = Horloge::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ecran->quitter();
  application.join();
  arret.store(true);
  lecteur.join();
  std::size_t terminees = 0;
  for (const auto& action : ecran->contenu().actions()) terminees += action.termine ? 1 : 0;
  // Each entry is two lines of the journal, its start and its end.
  std::printf("%.1f;%zu;%d\n",
              std::chrono::duration<double, std::milli>(
                  montre - Horloge::time_point(Horloge::duration(fin_rafale.load())))
                  .count(),
              2 * terminees, 4 * PAR_FIL);
  std::filesystem::remove_all(modele);
  ::close(esclave);
  ::close(maitre);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--rafale") == 0) return rafale();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
