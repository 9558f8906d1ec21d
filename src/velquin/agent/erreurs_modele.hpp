#pragma once
// Judging a failed model call: which errors the agent loop retries, and the one-line hint the
// launcher shows under an error. Errors are judged by their message (lower-cased) and, for errors
// that carry one, by their code.

#include <stdexcept>
#include <string>
#include <string_view>

namespace velquin::agent {

// A failure of a model provider. Local server errors carry no code; cloud errors do.
class ErreurModele : public std::runtime_error {
 public:
  explicit ErreurModele(const std::string& message, std::string code = "", int statut = 0)
      : std::runtime_error(message), code_(std::move(code)), statut_(statut) {}
  const std::string& code() const { return code_; }
  int statut() const { return statut_; }

 private:
  std::string code_;
  int statut_;
};

bool json_outil_invalide(const std::exception& erreur);
bool _erreur_serveur(const std::exception& erreur);
bool _contexte_trop_gros(const std::exception& erreur);

// The hint shown under the error, or the empty text when none applies.
std::string ask_error_hint(const std::exception& erreur, std::string_view modele);

}  // namespace velquin::agent
