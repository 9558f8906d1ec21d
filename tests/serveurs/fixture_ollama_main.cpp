// fixture_ollama [--port N] [--boucle] SCRIPT.json: serves a script of replies as an Ollama server
// would, to drive velquin by hand. Prints its address.

#include "serveurs/fixture_ollama.hpp"
#include "serveurs/programme_fixture.hpp"

int main(int argc, char** argv) {
  using namespace velquin::tests;
  return executer_programme_fixture(argc, argv, "fixture_ollama",
                                    [](const LancementFixture& l, const auto& attendre) {
                                      FixtureOllama fixture(l.script, l.port);
                                      fixture.repeter(l.boucle);
                                      fixture.definir_journal(journal_stderr);
                                      attendre(fixture.hote());
                                    });
}
