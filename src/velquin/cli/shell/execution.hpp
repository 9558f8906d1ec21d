#pragma once
// Carrying out a shell line typed at the prompt, without the model. cd, pwd, clear, help and history
// are done here, so that cd moves the agent's workspace; any other line runs in a child process in
// the workspace, confined exactly as the model's commands would be, and with no confirmation: the
// user typed it.
//
// Runs on the thread that handles input lines and blocks until the child has ended. Outside the
// full-screen application the child shares the terminal: its output goes straight there and the
// interrupt key reaches it. While the application runs, the output is captured and written into its
// journal, with the exit code when it is not 0.

#include <string_view>

#include "velquin/agent/agent.hpp"

namespace velquin::cli::shell {

inline constexpr std::string_view AUCUN_HISTORIQUE = "Velquin ne garde pas l'historique shell.";
extern const std::string_view AIDE_SHELL;

// Carries the line out and returns true: the line was handled, whatever its outcome. Every failure
// (an uncuttable line, the read-only refusal, a bad cd, a sandbox that cannot be had, a program that
// cannot start) is printed as an error, never thrown. `plain` prints without colours.
bool run(std::string_view ligne, agent::Agent& agent, bool plain = false);

}  // namespace velquin::cli::shell
