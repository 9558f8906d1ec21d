#pragma once
// A certificate authority made at test time, so HTTPS is tested for real: the program is told to
// trust this authority through its CA setting, never by turning verification off.

#include <filesystem>

namespace velquin::tests {

class AutoriteTest {
 public:
  // Writes ca.pem, serveur.pem and serveur-cle.pem into `dossier`, which must exist. The server's
  // certificate is valid for 127.0.0.1 and localhost for two days. Throws std::runtime_error.
  explicit AutoriteTest(const std::filesystem::path& dossier);

  const std::filesystem::path& certificat_ca() const { return ca_; }
  const std::filesystem::path& certificat_serveur() const { return serveur_; }
  const std::filesystem::path& cle_serveur() const { return cle_; }

 private:
  std::filesystem::path ca_;
  std::filesystem::path serveur_;
  std::filesystem::path cle_;
};

}  // namespace velquin::tests
