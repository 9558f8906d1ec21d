#pragma once
// From one configuration entry to an open transport: stdio for a `command`, streamable HTTP for a
// `url`. Only on the loop thread.

#include <memory>
#include <optional>
#include <string>

#include "velquin/mcp/protocole/transport.hpp"

namespace velquin::mcp {

// "http" when the entry has a non-empty trimmed `url`, else "stdio".
std::string transport_de(const support::Json& entree);

// Starts the server (stdio, in the workspace) or prepares the HTTP client. Throws ErreurMcp.
std::unique_ptr<protocole::Transport> ouvrir_transport(const support::Json& entree,
                                                       const std::optional<std::string>& workspace);

}  // namespace velquin::mcp
