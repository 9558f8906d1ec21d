/*
 * Chooses the working folder from the first source that gives one and resolves it.
 */
#include "velquin/filesystem/espace.hpp"

#include <cstdlib>

#include "velquin/filesystem/operations/resoudre.hpp"

namespace velquin::filesystem {

std::filesystem::path detect(const std::optional<std::string>& explicite) {
  if (explicite && !explicite->empty()) return operations::resolve(*explicite);
  if (const char* variable = std::getenv("VELQUIN_WORKSPACE"); variable && *variable) {
    return operations::resolve(variable);
  }
  // With an error code, an unreadable current folder gives an empty path instead of an exception.
  std::error_code erreur;
  return operations::resoudre_absolu(std::filesystem::current_path(erreur));
}

}  // namespace velquin::filesystem
