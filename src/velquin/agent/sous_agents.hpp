#pragma once
// Sub-agents: the `task` tool hands a self-contained brief to a fresh agent on the same workspace,
// model and provider, with an empty history, a smaller round budget and the tools of its kind of
// work. Several task calls of one reply run together on a small pool of threads.
//
// Threads: a sub-agent runs on the calling thread (one task call) or on a pool thread (a batch). It
// shares with its parent the provider, the cancel flag, the status, tool and before-tool callbacks
// (which must therefore accept calls from several threads at once) and the workspace. The parent is
// only read, and must not change while its sub-agents run: its own loop waits for them.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "velquin/agent/appels.hpp"
#include "velquin/modele/registre.hpp"
#include "velquin/support/json.hpp"

namespace velquin::agent {

class Agent;

// Sorted: the refusal of an unknown kind lists them in this order.
inline constexpr std::array<std::string_view, 3> TYPES_TASK = {"explore", "implement", "verify"};
inline constexpr long MAX_ROUNDS_ENFANT = 12;
inline constexpr std::size_t MAX_TASKS_PARALLELES = 4;

// The `task` tool bound to `parent`, which must outlive it. One call runs one sub-agent inline.
std::vector<modele::Outil> outils_task(Agent& parent);

// The results of the calls named `task` among `appels` (the others are skipped), in their order,
// run on min(MAX_TASKS_PARALLELES, their number) threads. A sub-agent that throws gets
// {"error": message, "tool": "task"}. Returns once every sub-agent has ended.
std::vector<std::string> executer_appels_task(Agent& parent, const std::vector<Appel>& appels);

namespace detail {

// Runs one sub-agent for a task description {type, prompt, description} (texts; absent keys take their
// defaults) and returns its result as one line of JSON: {type, description, summary, modified}, or an object
// with `error` for a refused description, an interruption or a failed request. Throws only when the
// sub-agent cannot be built or a callback throws.
std::string une_tache(Agent& parent, const Json& description_tache);

}  // namespace detail

}  // namespace velquin::agent
