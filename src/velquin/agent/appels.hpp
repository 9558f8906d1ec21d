#pragma once
// Reading a model reply: the history record stored and sent back, the native tool calls it carries,
// the calls a model wrote as JSON in its text instead, and the signature that spots a repeated batch.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velquin/support/json.hpp"

namespace velquin::agent {

using support::Json;

struct Appel {
  std::string nom;
  Json arguments;  // always an object
};

using Signature = std::vector<std::pair<std::string, std::string>>;

std::string texte_message(const Json& contenu);

// The normalised history message of a reply's `message`: role, content, tool_calls, tool_name and
// nothing else (reasoning, images and timings are never sent back).
Json message_vers_dict(const Json& message);

std::vector<Appel> appels_natifs(const Json& tool_calls);

// A call's arguments as a map: absent or empty give {}, a map is kept, a text holding a JSON map is
// read; anything else is invalid.
std::optional<Json> args_dict(const Json* brut);

// Used only when a reply has no native call; `connus` are the registered tool names.
std::vector<Appel> appels_dans_le_texte(std::string_view texte, const std::vector<std::string>& connus);

Signature signature_appels(const std::vector<Appel>& appels);

// The `tool_calls` list of an assistant message for these calls.
Json tool_calls_de(const std::vector<Appel>& appels);

}  // namespace velquin::agent
