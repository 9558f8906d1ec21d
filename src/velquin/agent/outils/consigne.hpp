#pragma once
// The system prompt: who the agent is, its workspace, its tools and its working rules, in French.
// Two forms: the full one, whose note on `run` follows the sandbox request, and the read-only one.

#include <filesystem>
#include <optional>
#include <string>

namespace velquin::agent::outils {

// `sandbox`: the request given by the command line or the environment (true forced, false refused,
// none automatic), not the outcome of the automatic choice.
std::string build_system_prompt(const std::filesystem::path& workspace, bool read_only = false,
                                std::optional<bool> sandbox = std::nullopt);

}  // namespace velquin::agent::outils
