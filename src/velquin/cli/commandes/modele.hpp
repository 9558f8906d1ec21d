#pragma once
// The model selection: /model (show, list, switch) and the provider chosen once at start-up. A
// model is installed on the local server or offered by the cloud service, possibly both; switching
// the model switches the agent's provider with it.

#include <string>
#include <vector>

#include "velquin/cli/commandes/aiguillage.hpp"
#include "velquin/support/json.hpp"

namespace velquin::cli::commandes {

// The names of a listing {"models": [...]}, in its order: a text item is a name, an object gives its
// "model", else its "name". Items without a non-empty name are skipped; a listing without "models"
// gives none.
std::vector<std::string> iter_ollama_model_names(const support::Json& listing);

// /model, /model list, /model NAME.
void model(Session& session, const Args& args);

// A catalogue model runs through the cloud service unless the local server already has it. Prints
// nothing.
void choisir_mode_demarrage(Session& session);

}  // namespace velquin::cli::commandes
