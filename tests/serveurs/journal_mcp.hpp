#pragma once
// What the MCP fixture server (fixture_mcp_main.cpp) writes down for a test: the lines it received
// (--journal) and the processes it started (--pids).

#include <filesystem>
#include <optional>
#include <vector>

#include "velquin/support/json.hpp"

namespace velquin::tests {

// The messages of the journal, in order; lines that are not JSON are skipped.
std::vector<support::Json> messages_recus(const std::filesystem::path& journal);
// The id of the first tools/call of the journal; none before one came.
std::optional<support::Json> appel_recu(const std::filesystem::path& journal);
// Whether the journal holds notifications/cancelled for the first tools/call it holds.
bool annulation_recue(const std::filesystem::path& journal);
// The process ids written by --pids, in order: the server's own first.
std::vector<long> pids_notes(const std::filesystem::path& fichier);

}  // namespace velquin::tests
