// The palette's costs: one keystroke in a 200-character line with the completion menu open (CPU time
// from the key to the last byte of the drawing, and bytes written against a full redrawing), and the
// path completion in a folder of 50 and of 20 000 entries. Google Benchmark; bench/lancer-benchmarks-palette
// reports the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "velquin/agent/agent.hpp"
#include "velquin/cli/commandes/session.hpp"
#include "velquin/cli/palette/chemins.hpp"
#include "velquin/cli/palette/completion.hpp"
#include "velquin/cli/palette/invite.hpp"
#include "velquin/cli/palette/style.hpp"
#include "velquin/cli/terminal/editeur_ligne.hpp"
#include "velquin/cli/terminal/rendu.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velquin::cli;

constexpr int LARGEUR = 120;

// A folder of `n` entries, a tenth of them folders, made once per size.
fs::path dossier_de(int n) {
  fs::path dossier = fs::temp_directory_path() / ("velquin-bench-palette-" + std::to_string(n));
  if (fs::exists(dossier / ".complet")) return dossier;
  fs::remove_all(dossier);
  fs::create_directories(dossier / "src");
  for (int i = 0; i < n; ++i) {
    const std::string nom = "entree_" + std::to_string(i);
    if (i % 10 == 0)
      fs::create_directory(dossier / "src" / nom);
    else
      std::ofstream fichier(dossier / "src" / (nom + ".txt"));
  }
  std::ofstream marque(dossier / ".complet");
  return dossier;
}

void BM_chemins(benchmark::State& etat) {
  const fs::path ws = dossier_de(static_cast<int>(etat.range(0)));
  for (auto _ : etat) benchmark::DoNotOptimize(palette::complete_paths("src/entree_1", ws));
}
BENCHMARK(BM_chemins)
    ->Arg(50)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// What any drawing of `apres` over `avant` must write at least: the glyphs of the cells that
// changed, blanks aside (a drawing erases those without writing them).
std::size_t glyphes_changes(const terminal::Grille& avant, const terminal::Grille& apres) {
  std::size_t octets = 0;
  for (int ligne = 0; ligne < apres.hauteur(); ++ligne) {
    for (int colonne = 0; colonne < apres.largeur(); ++colonne) {
      const terminal::Cellule& cellule = apres.cellule(ligne, colonne);
      const bool changee = ligne >= avant.hauteur() || !(avant.cellule(ligne, colonne) == cellule);
      if (changee && cellule.texte != " ") octets += cellule.texte.size();
    }
  }
  return octets;
}

// A 200-character line whose mention (`@src/entree_` unless told) keeps the menu open on the paths of
// src/, drawn once.
struct LigneOuverte {
  fs::path ws = dossier_de(50);
  std::unique_ptr<velquin::agent::Agent> agent;
  std::unique_ptr<commandes::Session> session;
  std::unique_ptr<palette::SlashCompleter> completer;
  terminal::EditeurLigne editeur{palette::feuille_palette()};
  terminal::Rendu rendu{terminal::ModeCouleur::vraie};
  terminal::Grille derniere{LARGEUR};
  std::size_t complet = 0;

  explicit LigneOuverte(const std::string& mention = "@src/entree_") {
    velquin::agent::OptionsAgent options;
    options.model = "m";
    options.host = "http://127.0.0.1:9";
    agent = velquin::agent::Agent::files(ws.string(), std::move(options));
    session = std::make_unique<commandes::Session>(
        commandes::Session{.agent = *agent,
                           .ollama_host = "http://127.0.0.1:9",
                           .plain = false,
                           .confirm_run = false,
                           .run_policy = std::make_shared<velquin::reglages::RunPolicy>(),
                           .sandbox = false,
                           .sandbox_backend = ""});
    completer = std::make_unique<palette::SlashCompleter>(*session);
    editeur.configurer({palette::fragments_invite(ws.string()), palette::fragments_barre(),
                        [this](std::string_view avant, bool explicite) {
                          return completer->get_completions(avant, explicite);
                        }});
    editeur.commencer();
    editeur.traiter({terminal::Touche::texte, "explique en détail le rôle de ce fichier et de ses voisins, " +
                                                  std::string(136 - mention.size(), 'x') + " " + mention});
    editeur.suivre_la_saisie();
    complet = dessiner();
  }

  // As the line loop draws: the toolbar pinned to the bottom of the rows the region holds.
  std::size_t dessiner() {
    auto vue = editeur.composer(LARGEUR, false, rendu.hauteur_reservee());
    const std::size_t octets = rendu.dessiner(vue.grille, vue.curseur).size();
    derniere = std::move(vue.grille);
    return octets;
  }

  // Runs the benchmark with `touche(n)` as the n-th key; counts the bytes each key writes, in all
  // and apart for the even and the odd keys.
  template <typename Touche>
  void mesurer(benchmark::State& etat, Touche touche) {
    std::size_t octets[2] = {0, 0}, touches = 0;
    for (auto _ : etat) {
      editeur.traiter(touche(touches));
      editeur.suivre_la_saisie();
      octets[touches++ % 2] += dessiner();
    }
    if (!editeur.menu_ouvert()) etat.SkipWithError("le menu s'est fermé");
    // One more even and odd key, off the clock: the glyphs they change.
    std::size_t plancher[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const terminal::Grille avant = derniere;
      editeur.traiter(touche(touches));
      editeur.suivre_la_saisie();
      dessiner();
      plancher[touches++ % 2] = glyphes_changes(avant, derniere);
    }
    const auto moyenne = [](std::size_t total, std::size_t n) {
      return static_cast<double>(total) / static_cast<double>(std::max<std::size_t>(n, 1));
    };
    etat.counters["caracteres"] = static_cast<double>(velquin::support::nb_caracteres(editeur.texte()));
    etat.counters["octets_par_touche"] = moyenne(octets[0] + octets[1], touches);
    etat.counters["octets_touches_paires"] = moyenne(octets[0], (touches + 1) / 2);
    etat.counters["octets_touches_impaires"] = moyenne(octets[1], touches / 2);
    etat.counters["octets_redessin_complet"] = static_cast<double>(complet);
    etat.counters["glyphes_touches_paires"] = static_cast<double>(plancher[0]);
    etat.counters["glyphes_touches_impaires"] = static_cast<double>(plancher[1]);
  }
};

// A letter typed then erased, in turn: each key changes what the menu lists.
void BM_frappe_menu_ouvert(benchmark::State& etat) {
  LigneOuverte ligne;
  ligne.mesurer(etat, [](std::size_t n) {
    return n % 2 == 0 ? terminal::Evenement{terminal::Touche::texte, "1"}
                      : terminal::Evenement{terminal::Touche::retour_arriere, {}};
  });
}
BENCHMARK(BM_frappe_menu_ouvert)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// A letter typed then erased right after `@src/`: every path of src/ starts with it, so the menu
// lists the same paths throughout.
void BM_frappe_menu_stable(benchmark::State& etat) {
  LigneOuverte ligne("@src/");
  ligne.mesurer(etat, [](std::size_t n) {
    return n % 2 == 0 ? terminal::Evenement{terminal::Touche::texte, "e"}
                      : terminal::Evenement{terminal::Touche::retour_arriere, {}};
  });
}
BENCHMARK(BM_frappe_menu_stable)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// Tab through the proposals: the chosen one shows in the line and its description under the menu.
void BM_tab_menu_ouvert(benchmark::State& etat) {
  LigneOuverte ligne;
  ligne.mesurer(etat, [](std::size_t) { return terminal::Evenement{terminal::Touche::tab, {}}; });
}
BENCHMARK(BM_tab_menu_ouvert)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
