#pragma once
// The commands on the conversation held by the agent: /reset, /history, /plan and /export.

#include <string>
#include <vector>

#include "velquin/cli/commandes/aiguillage.hpp"
#include "velquin/support/json.hpp"

namespace velquin::cli::commandes {

void reset(Session& session, const Args& args);
void history(Session& session, const Args& args);
void plan_cmd(Session& session, const Args& args);
// /export ("export" is a word of the language).
void export_cmd(Session& session, const Args& args);

// The export texts: the history as a JSON array indented by two spaces, or as Markdown.
std::string export_json(const std::vector<support::Json>& historique);
std::string export_markdown(const std::vector<support::Json>& historique);

}  // namespace velquin::cli::commandes
