#pragma once
// /mcp: the MCP servers' states, the merged configuration, adding, removing, enabling and disabling a
// server in the global or the workspace file, the tools exposed, and reconnecting. Every change is
// written first, then the manager reloads and the agent rebuilds its tools.

#include "velquin/cli/commandes/aiguillage.hpp"

namespace velquin::cli::commandes {

void mcp_cmd(Session& session, const Args& args);

}  // namespace velquin::cli::commandes
