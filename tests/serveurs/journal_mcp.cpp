/*
 * Reads back what the MCP fixture server logged, so that a test can check which calls,
 * cancellations and processes took place. Each function reopens its file, so repeated calls see
 * new lines, and a missing file reads as empty.
 */
#include "serveurs/journal_mcp.hpp"

#include <fstream>
#include <string>

namespace velquin::tests {

using support::Json;

std::vector<Json> messages_recus(const std::filesystem::path& journal) {
  std::vector<Json> messages;
  std::ifstream lignes(journal);
  for (std::string ligne; std::getline(lignes, ligne);) {
    // With exceptions off, a bad line gives a discarded value, which is_object() rejects, as it
    // does arrays and bare values.
    Json message = Json::parse(ligne, nullptr, false);
    if (message.is_object()) messages.push_back(std::move(message));
  }
  return messages;
}

std::optional<Json> appel_recu(const std::filesystem::path& journal) {
  for (const Json& message : messages_recus(journal)) {
    if (message.value("method", "") == "tools/call") return message.value("id", Json());
  }
  return std::nullopt;
}

bool annulation_recue(const std::filesystem::path& journal) {
  const auto appel = appel_recu(journal);
  if (!appel) return false;
  for (const Json& message : messages_recus(journal)) {
    // The ids are compared as JSON values, so 1 does not match "1".
    const Json params = message.value("params", Json::object());
    if (message.value("method", "") == "notifications/cancelled" && !message.contains("id") &&
        params.value("requestId", Json()) == *appel && params.contains("reason"))
      return true;
  }
  return false;
}

std::vector<long> pids_notes(const std::filesystem::path& fichier) {
  std::vector<long> pids;
  std::ifstream lignes(fichier);
  // Stops at the first text that is not a number.
  for (long pid = 0; lignes >> pid;) pids.push_back(pid);
  return pids;
}

}  // namespace velquin::tests
