#pragma once
// The tools of the connected MCP servers as tools of the agent's registry, named by their qualified
// name, taking whatever arguments the model sends, and described to the model by the server's own
// schema and description.

#include <memory>
#include <vector>

#include "velquin/mcp/manager.hpp"
#include "velquin/modele/registre.hpp"

namespace velquin::agent::outils {

// One tool per tool of manager->tools(), in that order. Each keeps the manager alive and calls by
// server name, so that after a reload it reaches the new connection of that name. `annulation`, kept
// by each tool, cancels its call in flight when it is requested (the agent's own cancellation).
std::vector<modele::Outil> outils_mcp(const std::shared_ptr<mcp::McpManager>& manager,
                                      const std::shared_ptr<const support::Annulation>& annulation = nullptr);

// The schema sent to the model for an input schema: always an object schema.
Json schema_modele(const Json& input_schema);

}  // namespace velquin::agent::outils
