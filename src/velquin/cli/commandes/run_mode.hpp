#pragma once
// /run: shows or changes when a command proposed by the model needs the user's word.

#include "velquin/cli/commandes/aiguillage.hpp"

namespace velquin::cli::commandes {

void run_mode_cmd(Session& session, const Args& args);

}  // namespace velquin::cli::commandes
