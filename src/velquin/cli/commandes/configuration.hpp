#pragma once
// /config: the session's settings beside the environment as it is now.

#include "velquin/cli/commandes/aiguillage.hpp"

namespace velquin::cli::commandes {

void config(Session& session, const Args& args);

}  // namespace velquin::cli::commandes
