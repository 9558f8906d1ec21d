#pragma once
// Model names as the model listings give them, for the model selection and the prompt's palette.

#include <string>
#include <vector>

#include "velquin/support/json.hpp"

namespace velquin::cli::commandes {

// The names of a listing {"models": [...]}, in its order: a text item is a name, an object gives its
// "model", else its "name". Items without a non-empty name are skipped; a listing without "models"
// gives none.
std::vector<std::string> iter_ollama_model_names(const support::Json& listing);

}  // namespace velquin::cli::commandes
