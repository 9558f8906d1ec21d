#pragma once
// History compaction: keeps the history sent on every model call within a size budget (characters of
// its compact JSON form) and a message limit, through increasingly lossy steps: one-line summaries of
// old tool results, shortened file contents in old calls, then dropping the oldest messages. Results of
// the plan and sub-agent tools, the system message and the last message always survive.
//
// Every function works in place on a history the caller owns and accepts any JSON in it (tool results
// that are not JSON, odd tool_calls, messages that are not objects) without throwing. Not thread-safe:
// one caller per history.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velquin/reglages/noms_outils.hpp"
#include "velquin/support/json.hpp"

namespace velquin::agent {

using support::Json;

// Tool messages of these tools are never summarised nor dropped.
inline constexpr std::array<std::string_view, 3> OUTILS_PROTEGES_COMPACTION = {
    reglages::OUTIL_TASK, reglages::OUTIL_TODO_READ, reglages::OUTIL_TODO_WRITE};

// Characters (code points) of ecrire_json(valeur), counted without writing it out.
std::size_t taille_json(const Json& valeur);

// Run before each model call with tools. `proteger_depuis`: index of the current request's user
// message (earlier requests are summarised first); `max_messages` <= 0: no message limit. Reports
// "contexte allégé (historique trop long)" through `on_status` (may be empty) when anything changed.
// Returns the history size afterwards, so that the caller need not measure it again.
std::size_t alleger_historique(std::vector<Json>& historique, long budget,
                               const std::function<void(const std::string&)>& on_status,
                               std::size_t proteger_depuis, long max_messages);

// Summarises the tool results before `jusqua`, the most recent of them excepted with `garder_dernier`.
// Returns the number of messages changed.
std::size_t resumer_outils(std::vector<Json>& historique, std::size_t jusqua, bool garder_dernier);
// Shortens large `content`, `old` and `new` arguments of the calls in assistant messages before `jusqua`.
// Returns the number of messages changed.
std::size_t reduire_appels(std::vector<Json>& historique, std::size_t jusqua);
// After a batch has run: shortens the last assistant message that carries calls. True when it changed.
bool reduire_dernier_lot(std::vector<Json>& historique);

// Drops the oldest messages beyond `maximum`; returns the number dropped.
std::size_t couper_nombre(std::vector<Json>& historique, std::size_t maximum);

namespace detail {

// The shortening of one assistant message: the new message and whether it changed.
std::pair<Json, bool> reduire_gros_write(const Json& message);

// Drops the oldest messages until the history fits `budget`; returns the number dropped.
std::size_t couper_anciens(std::vector<Json>& historique, long budget);

// The summary that replaces a tool message's content (at most 600 characters).
std::string resume_outil(const std::string& nom, std::string_view contenu);

}  // namespace detail

}  // namespace velquin::agent
