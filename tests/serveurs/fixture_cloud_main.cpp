// fixture_cloud [--port N] [--boucle] SCRIPT.json: serves a script of chat answers as the cloud
// service would, over HTTPS, to drive velquin by hand. Prints its address (for VELQUIN_CLOUD_URL), a
// token it accepts (for VELQUIN_CLOUD_TOKEN; `velquin login` gets its own) and its test authority's
// certificate (for VELQUIN_CA_FILE), one per line.

#include "serveurs/fixture_cloud.hpp"
#include "serveurs/programme_fixture.hpp"

int main(int argc, char** argv) {
  using namespace velquin::tests;
  return executer_programme_fixture(
      argc, argv, "fixture_cloud", [](const LancementFixture& l, const auto& attendre) {
        FixtureCloud fixture(l.script, l.port);
        fixture.repeter(l.boucle);
        fixture.definir_journal(journal_stderr);
        attendre(fixture.hote() + "\n" + fixture.creer_jeton() + "\n" + fixture.fichier_ca());
      });
}
