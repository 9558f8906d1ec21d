#pragma once
// A workspace's .velquin/mcp.json comes with the project: whoever wrote the project chose the
// commands it would start. Its servers start only once the user has approved the file's exact
// content. Approvals are remembered in ~/.velquin/mcp-approbations.json as the SHA-256 of that
// content per file, so that any change to the file asks again.

#include <filesystem>
#include <string_view>

namespace velquin::mcp {

std::filesystem::path chemin_approbations();

bool contenu_approuve(const std::filesystem::path& fichier, std::string_view contenu);

// Throws std::system_error when the record cannot be written; an unreadable record is replaced.
void approuver_contenu(const std::filesystem::path& fichier, std::string_view contenu);

}  // namespace velquin::mcp
