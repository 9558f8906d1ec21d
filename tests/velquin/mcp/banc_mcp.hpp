#pragma once
// Test bench for the MCP servers: a home and a workspace of their own, and the fixture server as a
// configuration entry.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "commun/aides_tests.hpp"
#include "velquin/mcp/config.hpp"
#include "velquin/support/json.hpp"

namespace velquin::tests {

// The scripted MCP server, with its arguments.
inline support::Json fixture_mcp(std::vector<std::string> args = {}) {
  return support::Json{{"command", binaire_fixture_mcp()}, {"args", std::move(args)}};
}

class BancMcp : public ::testing::Test {
 protected:
  DossierTemporaire maison_;
  DossierTemporaire projet_;
  VariableTemporaire home_{"HOME", maison_.chemin().string()};
  std::string ws_ = projet_.chemin().string();

  // The servers as the workspace's (approved) or the user's configuration.
  void configurer(const support::Json& serveurs, bool dans_workspace = true) const {
    const std::filesystem::path base = dans_workspace ? projet_.chemin() : maison_.chemin();
    ecrire(base / ".velquin" / "mcp.json", support::Json{{"mcpServers", serveurs}}.dump());
    if (dans_workspace) {
      EXPECT_TRUE(std::holds_alternative<mcp::WorkspaceApprouve>(mcp::approuver_workspace(ws_)));
    }
  }
};

}  // namespace velquin::tests
