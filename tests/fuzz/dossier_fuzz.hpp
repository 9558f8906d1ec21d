#pragma once
// A folder of the fuzzing process's own under the temporary folder, removed when the process ends.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace velquin::fuzz {

class DossierFuzz {
 public:
  explicit DossierFuzz(const std::string& nom)
      : chemin_(std::filesystem::temp_directory_path() / (nom + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(chemin_);
  }
  ~DossierFuzz() {
    std::error_code ignoree;
    std::filesystem::remove_all(chemin_, ignoree);
  }
  DossierFuzz(const DossierFuzz&) = delete;
  DossierFuzz& operator=(const DossierFuzz&) = delete;

  const std::filesystem::path& chemin() const { return chemin_; }

 private:
  std::filesystem::path chemin_;
};

}  // namespace velquin::fuzz
