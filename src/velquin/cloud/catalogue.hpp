/*
 * Holds the table of cloud model names and declares the lookup that reads it; a new model only
 * needs a new entry here.
 */
#pragma once
// The models served by the cloud service rather than a local server.

#include <array>
#include <string_view>

namespace velquin::cloud {

// Entries must be lower case and untrimmed of nothing, since the name is lower-cased before the
// comparison. An entry with a tag admits that tag alone: "gpt-oss:20b" matches, "gpt-oss" and
// "gpt-oss:7b" do not. Keep the size equal to the number of entries: a larger one leaves empty
// views at the end, and an empty entry would match a name starting with ":".
inline constexpr std::array<std::string_view, 17> MODELES_CLOUD = {"deepseek-v4-pro:0813",
                                                                   "deepseek-v4.1-flash",
                                                                   "gemma4:31b",
                                                                   "glm-5.2",
                                                                   "glm-5.3",
                                                                   "glm-5.3-flash",
                                                                   "gpt-oss:120b",
                                                                   "gpt-oss:20b",
                                                                   "kimi-k2.6",
                                                                   "kimi-k2.7-code",
                                                                   "kimi-k3",
                                                                   "minimax-m2.7",
                                                                   "minimax-m3",
                                                                   "mistral-large-3:675b",
                                                                   "nemotron-3-nano:30b",
                                                                   "nemotron-3-super",
                                                                   "nemotron-3-ultra"};

// Trimmed and lower-cased, the name is an entry or an entry followed by ":" and a tag.
bool est_catalogue_cloud(std::string_view nom);

}  // namespace velquin::cloud
