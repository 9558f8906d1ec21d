/*
 * Returns strings taken from build macros, so that test code can call functions instead of needing
 * those definitions itself.
 */
#include "commun/aides_tests.hpp"

namespace velquin::tests {

const char* binaire_velquin() { return VELQUIN_BINAIRE; }
const char* binaire_velquin_autonome() { return VELQUIN_AUTONOME_BINAIRE; }
const char* binaire_velquin_statique() { return VELQUIN_AUTONOME_STATIQUE; }
const char* binaire_fixture_mcp() { return FIXTURE_MCP_BINAIRE; }
const char* dossier_serveurs_mcp_npm() { return SERVEURS_MCP_NPM; }

}  // namespace velquin::tests
