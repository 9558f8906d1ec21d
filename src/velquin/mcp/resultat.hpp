#pragma once
// What the model reads of a tools/call result: its text blocks when that is all there is, an
// object with `structured` and `content` otherwise, and an `error` object when the tool failed.

#include <string>

#include "velquin/support/json.hpp"

namespace velquin::mcp {

// The text the model gets from a tools/call result (null gives "", a string is kept as it is).
std::string resultat_en_texte(const support::Json& resultat);

// The JSON object {"error": message} in the form tools return.
std::string objet_erreur(const std::string& message);

}  // namespace velquin::mcp
