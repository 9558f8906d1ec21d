// velquin on a colour terminal opens the full-screen application: driven in tmux against the fixture
// model as a user would (keys, wheel and clicks sent as the terminal sends them), and left through
// every way out with the terminal given back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commun/aides_tests.hpp"
#include "commun/tmux_tests.hpp"
#include "serveurs/fixture_cloud.hpp"
#include "serveurs/fixture_ollama.hpp"
#include "velquin/cli/console/presse_papiers.hpp"
#include "velquin/support/json.hpp"
#include "velquin/support/processus.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli {
namespace {

using namespace std::chrono_literals;
using support::Json;

constexpr int LIGNES = 40;
constexpr int COLONNES = 110;

std::string entre_guillemets(const std::string& mot) { return "'" + mot + "'"; }

// Start, a request whose tools are shown as entries and whose command is confirmed in the screen, a
// click that unfolds a tool, a click that copies code, the wheel over the banner and the back bar, an
// interruption, then "QUIT" and the farewell on the normal screen.
TEST(LancementEcran, ParcoursCompletDansTmux) {
  if (!support::chercher_programme("tmux")) GTEST_SKIP() << "tmux absent";
  velquin::tests::FixtureOllama serveur(Json::array({
      {{"appels", Json::array({{{"nom", "read"}, {"arguments", {{"path", "notes.txt"}}}},
                               {{"nom", "run"}, {"arguments", {{"command", "echo salut"}}}}})}},
      {{"texte", "Lu.\n\n```\nprint(42)\n```"}},
      {{"texte", "trop tard"}, {"delai_ms", 20000}},
  }));
  const velquin::tests::DossierTemporaire dossier;
  const auto& ws = dossier.chemin();
  std::string notes;
  for (int i = 1; i <= 95; ++i) notes += "note " + std::to_string(i) + "\n";
  velquin::tests::ecrire(ws / "notes.txt", notes);
  const auto trace = ws / "trace.bin";
  const std::string commande =
      "env -u NO_COLOR -u OLLAMA_MODEL -u VELQUIN_WORKSPACE COLORTERM=truecolor "
      "VELQUIN_RUN_MODE=ask PATH=/usr/bin:/bin OLLAMA_HOST=" +
      serveur.hote() + " HOME=" + entre_guillemets(ws.string()) + " " + tests::binaire_velquin() + " -w " +
      entre_guillemets(ws.string()) + "; echo FIN-DU-PROGRAMME; sleep 60";
  tests::FenetreTmux tmux({"sh", "-c", commande}, ws, LIGNES, COLONNES);
  tmux.copier_sortie(trace);
  ASSERT_TRUE(tmux.montre("Échap stop")) << tmux.ecran();
  EXPECT_EQ(tmux.rangee("[■] Velquin › " + ws.string() + " $"), LIGNES - 2) << tmux.ecran();

  tmux.texte("lis les notes");
  tmux.touches({"Enter"});
  ASSERT_TRUE(tmux.montre("[o] oui  ·  [a] toujours")) << tmux.ecran();
  EXPECT_TRUE(tmux.montre("! Exécuter ? [o/a/s/N]")) << tmux.ecran();
  tmux.texte("a");
  tmux.touches({"Enter"});
  ASSERT_TRUE(tmux.montre("print(42)")) << tmux.ecran();
  EXPECT_NE(tmux.ecran().find("· run accepté — mode auto"), std::string::npos) << tmux.ecran();

  const int outil = tmux.rangee("▸");
  ASSERT_GE(outil, 0) << tmux.ecran();
  tmux.clic(outil, 6);
  ASSERT_TRUE(tmux.montre("· Détail ouvert — recliquer pour fermer")) << tmux.ecran();
  EXPECT_GE(tmux.rangee("Fichier lu : notes.txt"), 0) << tmux.ecran();

  const int code = tmux.rangee("print(42)");
  ASSERT_GE(code, 0);
  tmux.clic(code, 8);
  ASSERT_TRUE(tmux.montre("· code copié")) << tmux.ecran();
  const std::string osc = console::sequence_presse_papiers("print(42)");
  for (int essai = 0; essai < 100 && velquin::tests::lire(trace).find(osc) == std::string::npos; ++essai)
    std::this_thread::sleep_for(50ms);
  EXPECT_NE(velquin::tests::lire(trace).find(osc), std::string::npos);

  tmux.texte("cat notes.txt");
  tmux.touches({"Enter"});
  ASSERT_TRUE(tmux.montre("note 95")) << tmux.ecran();
  for (int cran = 0; cran < 10; ++cran) tmux.octets("\x1b[<64;10;2M");
  ASSERT_TRUE(tmux.montre("PgDn ou molette pour revenir en bas")) << tmux.ecran();
  const int barre = tmux.rangee("PgDn ou molette");
  const std::string vue_barre = tmux.lignes()[static_cast<std::size_t>(barre)];
  std::smatch plage;
  ASSERT_TRUE(std::regex_search(vue_barre, plage, std::regex(R"(^  ↓ (\d+)–(\d+) / (\d+)   ·   PgDn)")))
      << vue_barre;
  EXPECT_LT(std::stoi(plage[2]), std::stoi(plage[3]));
  EXPECT_EQ(tmux.rangee("note 95"), -1) << tmux.ecran();
  tmux.clic(barre, 3);
  ASSERT_TRUE(tmux.montre("note 95")) << tmux.ecran();
  EXPECT_EQ(tmux.rangee("PgDn ou molette"), -1);

  tmux.texte("attends");
  tmux.touches({"Enter"});
  ASSERT_TRUE(tmux.montre("› attends")) << tmux.ecran();
  tmux.touches({"C-c"});
  ASSERT_TRUE(tmux.montre("· Ctrl-C encore pour quitter")) << tmux.ecran();
  ASSERT_TRUE(tmux.montre("· interrompu")) << tmux.ecran();

  tmux.texte("QUIT");
  tmux.touches({"Enter"});
  ASSERT_TRUE(tmux.montre("FIN-DU-PROGRAMME")) << tmux.ecran();
  const std::string fin = tmux.ecran();
  EXPECT_NE(fin.find("À bientôt."), std::string::npos) << fin;
  EXPECT_EQ(fin.find("Échap stop"), std::string::npos) << "the normal screen is back" << fin;
  const std::string brut = velquin::tests::lire(trace);
  EXPECT_NE(brut.find("\x1b[?1000l\x1b[?1002l\x1b[?1006l\x1b[?1003l\x1b[?1049l"), std::string::npos);
}

// /cloud login in the full screen asks in the screen's own input: Escape gives up and the screen goes
// on; a second try logs in against the cloud fixture, the password shown as bullets and never written
// to the terminal.
TEST(LancementEcran, ConnexionCloudDansLaSaisieDeLEcran) {
  if (!support::chercher_programme("tmux")) GTEST_SKIP() << "tmux absent";
  velquin::tests::FixtureCloud service;
  velquin::tests::FixtureOllama ollama;
  const velquin::tests::DossierTemporaire dossier;
  const auto& ws = dossier.chemin();
  const auto trace = ws / "trace.bin";
  const std::string commande =
      "env -u NO_COLOR -u OLLAMA_MODEL -u VELQUIN_WORKSPACE -u VELQUIN_CLOUD_TOKEN COLORTERM=truecolor "
      "PATH=/usr/bin:/bin VELQUIN_SECRET_STORE=file OLLAMA_HOST=" +
      ollama.hote() + " VELQUIN_CLOUD_URL=" + service.hote() +
      " VELQUIN_CA_FILE=" + entre_guillemets(service.fichier_ca()) +
      " HOME=" + entre_guillemets(ws.string()) + " " + tests::binaire_velquin() + " -w " +
      entre_guillemets(ws.string()) + "; echo FIN-DU-PROGRAMME; sleep 60";
  tests::FenetreTmux tmux({"sh", "-c", commande}, ws, LIGNES, COLONNES);
  tmux.copier_sortie(trace);
  ASSERT_TRUE(tmux.montre("Échap stop")) << tmux.ecran();

  tmux.texte("/cloud login");
  tmux.touches({"Enter"});
  ASSERT_TRUE(tmux.montre("· Échap pour annuler")) << tmux.ecran();
  tmux.texte("moi@x");
  ASSERT_TRUE(tmux.montre("  email : moi@x")) << tmux.ecran();
  EXPECT_EQ(tmux.rangee("  email : moi@x"), LIGNES - 2) << "in the input row" << tmux.ecran();
  tmux.touches({"Escape"});
  ASSERT_TRUE(tmux.montre("/cloud login annulé : rien n'a été envoyé.")) << tmux.ecran();

  const std::string mot_de_passe = velquin::tests::FixtureCloud::MOT_DE_PASSE;
  tmux.texte("/cloud login");
  tmux.touches({"Enter"});
  ASSERT_TRUE(tmux.montre("· Échap pour annuler")) << tmux.ecran();
  tmux.texte(velquin::tests::FixtureCloud::EMAIL);
  tmux.touches({"Enter"});
  ASSERT_TRUE(tmux.montre("  mot de passe :")) << tmux.ecran();
  tmux.texte(mot_de_passe);
  const std::string puces = "  mot de passe : " + support::repeter("•", mot_de_passe.size());
  ASSERT_TRUE(tmux.montre(puces)) << tmux.ecran();
  EXPECT_EQ(tmux.ecran().find(mot_de_passe), std::string::npos) << tmux.ecran();
  tmux.touches({"Enter"});
  ASSERT_TRUE(tmux.montre("Session Cloud ouverte. Le mode local reste disponible.")) << tmux.ecran();
  EXPECT_NE(tmux.ecran().find("  email : ada@exemple.fr"), std::string::npos) << tmux.ecran();

  tmux.texte("/cloud status");
  tmux.touches({"Enter"});
  ASSERT_TRUE(tmux.montre("Compte Cloud : ada@exemple.fr")) << tmux.ecran();
  tmux.texte("QUIT");
  tmux.touches({"Enter"});
  ASSERT_TRUE(tmux.montre("FIN-DU-PROGRAMME")) << tmux.ecran();
  EXPECT_EQ(velquin::tests::lire(trace).find(mot_de_passe), std::string::npos);
  EXPECT_EQ(ollama.nb_requetes(), 0u);
}

// Killed by a signal or left by a key, the screen gives the terminal back: line mode, the normal
// screen, the mouse off, the cursor shown.
TEST(LancementEcran, TerminalRenduSurToutesLesSorties) {
  const velquin::tests::DossierTemporaire dossier;
  for (const auto& c : velquin::tests::facons_de_quitter()) {
    const auto fin = velquin::tests::quitter_un_terminal(
        {tests::binaire_velquin(), "-w", dossier.chemin().string()},
        {{"OLLAMA_HOST", "http://127.0.0.1:9"}, {"HOME", dossier.chemin().string()}}, {"NO_COLOR"}, "Échap",
        c);  // the help bar of the first frame, drawn once the terminal is set up
    ASSERT_TRUE(fin.pret) << c.nom << fin.sortie;
    ASSERT_NE(fin.sortie.find("\x1b[?1049h"), std::string::npos) << c.nom;
    EXPECT_TRUE(fin.brut_pendant) << c.nom;
    EXPECT_TRUE(fin.fini) << c.nom;
    EXPECT_TRUE(fin.ligne_apres) << c.nom;
    EXPECT_NE(
        fin.sortie.find("\x1b[?1000l\x1b[?1002l\x1b[?1006l\x1b[?1003l\x1b[?1049l\x1b[?2004l\x1b[0m\x1b[?25h"),
        std::string::npos)
        << c.nom;
  }
}

}  // namespace
}  // namespace velquin::cli
