// fixture_cloud [--port N] [--boucle] SCRIPT.json: serves a script of chat answers as the cloud
// service would, to drive velquin by hand (VELQUIN_CLOUD_URL set to its address). Prints its
// address, then a token it accepts, for VELQUIN_CLOUD_TOKEN; `velquin login` against it gets its own.

#include "serveurs/fixture_cloud.hpp"
#include "serveurs/programme_fixture.hpp"

int main(int argc, char** argv) {
  using namespace velquin::tests;
  return executer_programme_fixture(argc, argv, "fixture_cloud", [](const LancementFixture& l, const auto& attendre) {
    FixtureCloud fixture(l.script, l.port);
    fixture.repeter(l.boucle);
    fixture.definir_journal(journal_stderr);
    attendre(fixture.hote() + "\n" + fixture.creer_jeton());
  });
}
