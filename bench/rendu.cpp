// Rendering of a long answer: 2 000 lines of Markdown with 50 fenced code blocks, as a model may write
// after a large review. Google Benchmark; the median of the repetitions is what bench/lancer-benchmarks-rendu
// reports. Colours on (every run painted) and off (plain text).
#include "velquin/cli/console/rendu.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using velquin::cli::console::Pinceau;
using velquin::cli::console::rendre_reponse;

constexpr int LIGNES = 2000;
constexpr int BLOCS = 50;
constexpr int LIGNES_PAR_BLOC = 12;  // code lines inside each block, fences apart

// 50 sections, each a title, prose with inline marks, a list, a quote and a fenced block, filled
// with paragraphs up to 2 000 lines in all.
std::string reponse_longue() {
  std::string texte;
  int lignes = 0;
  const auto ajouter = [&](const std::string& ligne) {
    texte += ligne + "\n";
    ++lignes;
  };
  const int par_section = LIGNES / BLOCS;
  for (int s = 0; s < BLOCS; ++s) {
    const int debut = lignes;
    ajouter("## Étape " + std::to_string(s + 1) + " : **module** `src/partie_" + std::to_string(s) + ".cpp`");
    ajouter(
        "Le fichier lit la configuration, puis *vérifie* chaque entrée avant de l'écrire ; voir "
        "[la note](docs/notes.md) et `lire_config()` pour le détail des cas limites rencontrés.");
    ajouter("- premier point : la **fonction** `valider` rejette les chemins vides");
    ajouter("  * sous-point avec un texte un peu plus long, qui passe à la ligne dans le cadre du terminal");
    ajouter("3. troisième point, numéroté");
    ajouter("> Remarque : *les tests* couvrent déjà ce cas.");
    ajouter("```cpp");
    for (int l = 0; l < LIGNES_PAR_BLOC; ++l) {
      ajouter("\tif (entree.size() > " + std::to_string(l) + ") { resultat.push_back(transformer(entree[" +
              std::to_string(l) + "], options)); }");
    }
    ajouter("```");
    while (lignes - debut < par_section - 1) {
      ajouter(
          "Un paragraphe ordinaire de longueur moyenne, avec un mot en **gras** et un autre en *italique*.");
    }
    ajouter("");
  }
  return texte + "C'est fait.";
}

void rendre(benchmark::State& etat, bool couleurs) {
  const std::string texte = reponse_longue();
  const Pinceau peindre(couleurs);
  std::size_t lignes = 0;
  for (auto _ : etat) {
    const auto rendu = rendre_reponse(texte, 100, peindre);
    lignes = rendu.lignes.size();
    benchmark::DoNotOptimize(rendu);
  }
  etat.counters["lignes_rendues"] = static_cast<double>(lignes);
}

void BM_rendu_couleurs(benchmark::State& etat) { rendre(etat, true); }
void BM_rendu_sans_couleurs(benchmark::State& etat) { rendre(etat, false); }

BENCHMARK(BM_rendu_couleurs)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_rendu_sans_couleurs)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
