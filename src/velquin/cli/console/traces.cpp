#include "velquin/cli/console/traces.hpp"

#include <iostream>

namespace velquin::cli::console {

void show_status(const std::string& message) { std::cout << "  · " << message << "\n" << std::flush; }

}  // namespace velquin::cli::console
