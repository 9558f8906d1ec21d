#include "velquin/cli/console/rendu.hpp"

#include <iostream>

namespace velquin::cli::console {

void show_error(const std::string& message, const std::string& indice) {
  std::cerr << "\n  × Erreur\n    " << message << "\n";
  if (!indice.empty()) std::cerr << "    → " << indice << "\n";
  std::cerr << "\n" << std::flush;
}

}  // namespace velquin::cli::console
