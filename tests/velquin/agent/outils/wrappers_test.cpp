/*
 * Starts fixture MCP servers and checks the tools that outils_mcp makes from them: name,
 * description, parameter schema and generated documentation, then a real call through the
 * registry. The tools are listed server by server, and a manager that was never started gives
 * none.
 */
#include "velquin/agent/outils/wrappers.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "velquin/mcp/banc_mcp.hpp"
#include "velquin/mcp/manager.hpp"
#include "velquin/modele/registre.hpp"

namespace velquin::agent::outils {
namespace {

using OutilsMcp = tests::BancMcp;

TEST_F(OutilsMcp, UnOutilParOutilDesServeurs) {
  EXPECT_TRUE(outils_mcp(std::make_shared<mcp::McpManager>()).empty());

  Json serveurs = Json::object();
  // Both names normalise to a_b, so both servers produce mcp_a_b_echo. The different prefixes in
  // their replies show which one answered.
  serveurs["a-b"] = tests::fixture_mcp({"--prefixe", "premier:"});
  serveurs["a_b"] = tests::fixture_mcp({"--prefixe", "second:"});
  configurer(serveurs);
  auto manager = std::make_shared<mcp::McpManager>();
  ASSERT_TRUE(manager->start(ws_).empty());
  const auto outils = outils_mcp(manager);
  // Ten tools from each server: the list itself keeps duplicates, and the registry below reduces
  // them to ten names.
  ASSERT_EQ(outils.size(), 20u);
  const modele::Outil& echo = outils[0];
  EXPECT_EQ(echo.nom, "mcp_a_b_echo");
  EXPECT_TRUE(echo.arguments_libres);
  EXPECT_EQ(echo.velquin_tool_description, Json("Renvoie le texte — tel quel"));
  EXPECT_EQ(echo.documentation,
            "Renvoie le texte — tel quel\n\nArgs:\n    texte: Texte à renvoyer\n\nReturns:\n    str: "
            "Résultat texte / JSON "
            "du serveur MCP.");
  const modele::Outil& somme = outils[1];
  EXPECT_EQ(somme.velquin_tool_description, Json("Outil MCP a-b/somme"));
  EXPECT_EQ(somme.velquin_tool_parameters->dump(),
            R"({"properties":{"a":{"type":"number"},"b":{"type":"number"}},"type":"object"})");
  // A tool without a schema gets an empty object schema, and its documentation describes a single
  // kwargs argument.
  const modele::Outil& sans_schema = outils[8];
  EXPECT_EQ(sans_schema.nom, "mcp_a_b_arguments");
  EXPECT_EQ(sans_schema.velquin_tool_parameters->dump(), R"({"type":"object","properties":{}})");
  EXPECT_NE(sans_schema.documentation.find("\n    kwargs: Arguments JSON du serveur MCP.\n"),
            std::string::npos);

  // The two servers' names collide once normalised: the later one's tools stay.
  modele::Tools registre;
  registre.extend(outils_mcp(manager));
  EXPECT_EQ(registre.names().size(), 10u);
  EXPECT_EQ(registre.run("mcp_a_b_echo", {{"texte", "x"}, {"rien", nullptr}}), "second:x");
  manager->stop();
}

}  // namespace
}  // namespace velquin::agent::outils
