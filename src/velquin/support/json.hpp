#pragma once
// The JSON form the model and the user see: one line, ", " between items, ": " after keys, keys in
// insertion order, non-ASCII characters as they are. nlohmann's dump() writes "," and ":", so every
// text of that form goes through this writer and nothing else.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velquin::support {

using Json = nlohmann::ordered_json;

// Compact form, non-ASCII unescaped. Invalid UTF-8 inside strings becomes U+FFFD.
std::string ecrire_json(const Json& valeur);

// Same form with every non-ASCII character written as \uXXXX (surrogate pairs beyond the BMP).
std::string ecrire_json_ascii(const Json& valeur);

// Same form with object keys sorted at every level: the canonical text used to compare call batches.
std::string ecrire_json_trie(const Json& valeur);

// Parses a whole text as JSON; nothing when it is not exactly one JSON value.
std::optional<Json> lire_json(std::string_view texte);

// A JSON object parsed from a text, or nothing when the text is not an object.
std::optional<Json> lire_objet(std::string_view texte);

// The text form of a value: a string as it is, anything else in the compact form above.
std::string texte_de(const Json& valeur);

}  // namespace velquin::support
