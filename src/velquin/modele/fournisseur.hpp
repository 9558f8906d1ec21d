#pragma once
// The provider contract: where inference runs is the provider's business, never the agent's.
// Providers are shared (std::shared_ptr) between an agent, its sub-agents and cancel(): chat() may be
// called from several threads at once, and close() from any thread makes calls in flight fail at once.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velquin/modele/registre.hpp"
#include "velquin/support/http.hpp"
#include "velquin/support/json.hpp"

namespace velquin::modele {

using support::Json;

// Turn accounting: each user request is one turn, committed at its end or aborted.
class ComptableTours {
 public:
  virtual ~ComptableTours() = default;
  virtual std::string ouvrir_tour() = 0;
  virtual void clore_tour() = 0;  // throws when the commit fails
  virtual void annuler_tour(const std::optional<std::string>& tour = std::nullopt) = 0;
};

class Fournisseur {
 public:
  virtual ~Fournisseur() = default;
  // One non-streamed completion. Returns the reply object: its `message` has role, content and
  // optionally tool_calls (arguments as an object or a JSON text). Throws ErreurModele.
  virtual Json chat(const std::string& model, const Json& messages, const std::vector<Outil>& tools) = 0;
  // {"models": [names or records with "model" (else "name")]}. Throws ErreurModele.
  virtual Json list() = 0;
  virtual void close() = 0;
  // Turn accounting when the provider offers it.
  virtual ComptableTours* tours() { return nullptr; }
};

// The Ollama address in its full form: scheme, host and port, path without trailing "/".
std::string normaliser_hote(std::string_view hote);

class OllamaLocalProvider : public Fournisseur {
 public:
  explicit OllamaLocalProvider(const std::string& hote);
  Json chat(const std::string& model, const Json& messages, const std::vector<Outil>& tools) override;
  Json list() override;
  void close() override;
  const std::string& hote() const { return hote_; }

 private:
  support::ReponseHttp envoyer(const std::string& methode, const std::string& chemin,
                               const std::string& corps, std::chrono::milliseconds delai) const;
  std::string hote_;
  std::optional<std::string> cle_api_;
  support::ClientHttp http_;
};

std::shared_ptr<Fournisseur> client_local(const std::string& hote);

}  // namespace velquin::modele
