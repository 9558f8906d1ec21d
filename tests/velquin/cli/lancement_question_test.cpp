// Through the built executable at a terminal: the question before a command shows the command the
// shell will get, whatever the model hid in it for the terminal.
#include <gtest/gtest.h>

#include <filesystem>

#include "commun/aides_tests.hpp"
#include "commun/terminal_tests.hpp"
#include "serveurs/fixture_ollama.hpp"

namespace velquin::cli {
namespace {

using support::Json;
using tests::DossierTemporaire;
using tests::FixtureOllama;

// The title sequence swallowed "rm -rf docs" on the way to the terminal, yet the shell runs it.
TEST(LancementQuestion, SequenceDeTitreMontreeEnClair) {
  const std::string commande = "echo bonjour \x1b]0;rm -rf docs #\x07";
  const Json appel = {{"appels", {{{"nom", "run"}, {"arguments", {{"command", commande}}}}}}};
  for (const bool plain : {true, false}) {
    FixtureOllama serveur(Json::array({appel, {{"texte", "Refusé donc."}}}));
    const DossierTemporaire dossier;
    const auto& ws = dossier.chemin();
    std::filesystem::create_directory(ws / "docs");
    const std::vector<std::pair<std::string, std::string>> env = {
        {"OLLAMA_HOST", serveur.hote()}, {"HOME", ws.string()}, {"NO_COLOR", "1"}};
    std::vector<std::string> arguments = {"-w", ws.string(), "dis bonjour"};
    if (plain) arguments.insert(arguments.begin(), "--plain");
    const auto r = tests::dans_un_terminal(arguments, env, {{"[N] non ", "n\r"}});
    EXPECT_EQ(r.statut, 0) << r.texte;
    EXPECT_NE(r.texte.find("Confirmation requise avant run\r\n  echo bonjour \\x1b]0;rm -rf docs #\\x07\r\n"
                           "Exécuter ? [o] oui"),
              std::string::npos)
        << plain << "\n"
        << r.texte;
    EXPECT_EQ(r.texte.find("\x1b]0;"), std::string::npos) << plain << "\n" << r.texte;
    EXPECT_TRUE(std::filesystem::exists(ws / "docs")) << plain;
  }
}

}  // namespace
}  // namespace velquin::cli
