/*
 * Builds a real agent and session around temporary folders, then lets a test call the bench like a
 * function with one command line. Each call captures both output streams while the command runs,
 * and returns the two texts. Agent, policy and workspace persist between calls, so a test can
 * build on the effects of earlier lines.
 */
#pragma once
// A session on a fresh workspace for the slash-command tests, and what one line prints on each
// stream. The policy saves under the bench's own home folder.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "commun/aides_tests.hpp"
#include "velquin/cli/commandes/aiguillage.hpp"
#include "velquin/cli/console/capture_sortie.hpp"

namespace velquin::cli::commandes {

struct Sorties {
  std::string sortie;
  std::string erreurs;
};

struct Banc {
  tests::DossierTemporaire maison;
  // Members are built in declaration order: maison must exist before its path is read here, and
  // HOME is set before the constructor body creates the agent and the session.
  tests::VariableTemporaire home{"HOME", maison.chemin().string()};
  tests::VariableTemporaire mode{"VELQUIN_RUN_MODE", std::nullopt};
  tests::VariableTemporaire no_color{"NO_COLOR", std::nullopt};
  tests::DossierTemporaire dossier;
  std::unique_ptr<agent::Agent> agent;
  std::unique_ptr<Session> session;

  explicit Banc(bool read_only = false, std::shared_ptr<mcp::McpManager> mcp = nullptr,
                const std::string& hote = "http://127.0.0.1:9") {
    agent::OptionsAgent options;
    options.model = "m";
    options.host = hote;
    options.read_only = read_only;
    // Copied rather than moved, because the session below takes the same manager.
    options.mcp = mcp;
    agent = agent::Agent::files(dossier.chemin().string(), std::move(options));
    session = std::make_unique<Session>(Session{.agent = *agent,
                                                .ollama_host = hote,
                                                .plain = true,
                                                .confirm_run = true,
                                                .run_policy = std::make_shared<reglages::RunPolicy>(),
                                                .sandbox = false,
                                                .sandbox_backend = "",
                                                .mcp = std::move(mcp)});
  }
  std::filesystem::path ws() const { return agent->workspace(); }

  Sorties operator()(const std::string& ligne) {
    tests::CaptureSortie sortie(tests::CaptureSortie::Vers::fichier, STDOUT_FILENO);
    tests::CaptureSortie erreurs(tests::CaptureSortie::Vers::fichier, STDERR_FILENO);
    run(ligne, *session);
    return {sortie.texte(), erreurs.texte()};
  }
};

}  // namespace velquin::cli::commandes
