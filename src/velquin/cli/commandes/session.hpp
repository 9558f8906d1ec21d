#pragma once
// The state of one CLI session, built once by the launcher and handed to every slash command, the
// prompt and the screen. It owns nothing that needs closing: the launcher keeps the agent alive for
// the whole session.

#include <memory>
#include <optional>
#include <string>

#include "velquin/agent/agent.hpp"
#include "velquin/cli/console/bandeau.hpp"
#include "velquin/mcp/manager.hpp"
#include "velquin/reglages/run_policy.hpp"

namespace velquin::cli::commandes {

struct Session {
  // The model and the read-only switch are the agent's own (Agent::modele, Agent::lecture_seule).
  agent::Agent& agent;
  std::string ollama_host;
  bool plain = false;
  bool confirm_run = false;  // the run policy may still ask; refreshed by /run
  std::shared_ptr<reglages::RunPolicy> run_policy = std::make_shared<reglages::RunPolicy>();
  bool sandbox = false;  // commands really run confined
  std::string sandbox_backend;
  // Stopped by the launcher, not through the session; none when the session has no MCP client.
  std::shared_ptr<mcp::McpManager> mcp = nullptr;
  // Set by a command that had to ask the user and found no terminal on standard input: the lines
  // that follow there were most likely its answers (an e-mail, a password), so the loop reads none
  // of them and the process ends with this status.
  std::optional<int> statut_arret = std::nullopt;

  // How the session is guarded, as the banner and the status bar show it.
  console::Modes modes() const {
    return {agent.lecture_seule(), confirm_run, run_policy->mode(), sandbox, sandbox_backend};
  }
};

}  // namespace velquin::cli::commandes
