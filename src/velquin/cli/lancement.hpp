#pragma once

#include "velquin/cli/distribution.hpp"

namespace velquin::cli {

// The whole program: returns the process exit status (0, 1, 2 or 130). `installation` tells the
// update command whether this executable may replace itself.
int main(int argc, char** argv, Installation installation = Installation::construction);

}  // namespace velquin::cli
