#pragma once
// Judging a failed model call: which errors the agent loop retries, and the one-line hint the
// launcher shows under an error. Errors are judged by their message (lower-cased) and, for errors
// that carry one, by their code.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "velquin/support/http.hpp"

namespace velquin::modele {

// A failure of a model provider. Local server errors carry no code; cloud errors do. The message
// may name the host or the model; the hint is chosen from what the error itself says (its status,
// its transport failure, the server's text), so that a name holding "404" or "connect" misleads
// nothing.
class ErreurModele : public std::runtime_error {
 public:
  // `statut`: the HTTP status the server refused the call with, 0 when there was none.
  explicit ErreurModele(const std::string& message, std::string code = "", int statut = 0)
      : std::runtime_error(message), code_(std::move(code)), statut_(statut) {}
  // No answer came at all. `detail` is the transport's own text, without the address.
  ErreurModele(const std::string& message, support::EchecHttp transport, std::string detail = "")
      : std::runtime_error(message), statut_(0), transport_(transport), detail_(std::move(detail)) {}
  const std::string& code() const { return code_; }
  int statut() const { return statut_; }
  std::optional<support::EchecHttp> transport() const { return transport_; }
  const std::string& detail() const { return detail_; }

 private:
  std::string code_;
  int statut_;
  std::optional<support::EchecHttp> transport_;
  std::string detail_;
};

bool json_outil_invalide(const std::exception& erreur);
bool erreur_serveur(const std::exception& erreur);
bool contexte_trop_gros(const std::exception& erreur);

// The hint shown under the error, or the empty text when none applies.
std::string ask_error_hint(const std::exception& erreur, std::string_view modele);

}  // namespace velquin::modele
