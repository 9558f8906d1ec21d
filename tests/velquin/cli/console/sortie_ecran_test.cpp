// While the full-screen application is registered, console output goes through its entry points and
// nothing reaches the terminal.
#include "velquin/cli/console/sortie_ecran.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "capture_sortie.hpp"
#include "ecran_enregistreur.hpp"
#include "velquin/cli/console/bandeau.hpp"
#include "velquin/cli/console/reflexion.hpp"
#include "velquin/cli/console/rendu.hpp"
#include "velquin/cli/console/traces.hpp"

namespace velquin::cli::console {
namespace {

using support::Json;
using tests::CaptureSortie;
using tests::EcranEnregistreur;
using tests::VariableTemporaire;

TEST(SortieEcran, TouteLaSortiePasseParLEcran) {
  const VariableTemporaire no_color("NO_COLOR", std::nullopt);
  // Shared, because the test reads the recorded calls after the screen has been unplugged.
  const auto ecran = std::make_shared<EcranEnregistreur>();
  // Both standard streams are captured before the screen is plugged in, so that any output
  // slipping past it would be found in them.
  CaptureSortie terminal(CaptureSortie::Vers::terminal);
  CaptureSortie erreurs(CaptureSortie::Vers::fichier, STDERR_FILENO);
  brancher_ecran(ecran);
  show_reply("Bonjour.");
  show_error("panne", "relance");
  show_tool_start("read", {{"path", "a.py"}});
  // A path in the scratch area: this start has no entry in the expected calls.
  show_tool_start("read", {{"path", ".velquin/scratch/b.py"}});
  show_tool_done("read", Json(R"({"path": "a.py"})"));
  show_status("en cours");
  afficher("texte", true);
  clear_and_redraw("m", "/w", false, true);
  {
    // The pause leaves the spinner time to post its status. The inner block ends its life while
    // the screen is still plugged in, so the erasure is recorded there as the last call.
    const Thinking spinner;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // From here output returns to the terminal, as the next line proves. Left in place, the recorder
  // would also receive the output of later tests in the same process.
  brancher_ecran(nullptr);
  afficher("de retour");
  erreurs.restaurer();
  terminal.restaurer();
  // An error arrives as four separate writes, the last one empty, whereas a reply and tool calls
  // keep their own entry points with their raw arguments.
  EXPECT_EQ(ecran->appels(), (std::vector<std::string>{
                                 "reponse Bonjour.",
                                 "ecrire \n  × Erreur",
                                 "ecrire     panne",
                                 "ecrire     → relance",
                                 "ecrire ",
                                 "debut read {\"path\": \"a.py\"}",
                                 "fin read {\"path\": \"a.py\"}",
                                 "ecrire   · en cours",
                                 "ecrire texte",
                                 "reafficher m /w cloud",
                                 "statut",
                                 "statut effacé",
                             }));
  EXPECT_EQ(terminal.texte(), "de retour\n");
  EXPECT_EQ(erreurs.texte(), "");
}

}  // namespace
}  // namespace velquin::cli::console
