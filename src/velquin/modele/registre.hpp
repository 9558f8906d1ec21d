#pragma once
// Tools: the named functions the model may call. run() always returns text: a failing tool becomes
// a JSON error object the model can read, never an exception that leaves the registry.
// A registry is not shared between threads (each sub-agent owns its own); run() is const.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velquin/support/json.hpp"

namespace velquin::modele {

using support::Json;

enum class TypeParametre { aucun, texte, texte_ou_nul, entier, reel, booleen, liste, objet };

struct Parametre {
  std::string nom;
  TypeParametre type = TypeParametre::aucun;
  std::optional<Json> defaut;  // none: the parameter is required
};

struct Outil {
  std::string nom;
  // Summary paragraph(s), then an "Args:" section ("    nom: description" lines), then "Returns:".
  std::string documentation;
  std::vector<Parametre> parametres;
  bool arguments_libres = false;  // receives every key the model sent (MCP tools)
  // Ready schema and description, set for MCP tools only.
  std::optional<Json> velquin_tool_parameters;
  std::optional<Json> velquin_tool_description;
  // Called with the prepared arguments (an object); optional parameters left out by the model hold
  // their default. May throw: run() turns the exception into an error object.
  std::function<std::string(const Json& arguments)> fonction;
};

class Tools {
 public:
  Tools() = default;
  explicit Tools(std::vector<Outil> outils);

  // A tool of the same name is replaced and keeps the place of the first registration.
  void add(Outil outil);
  Tools& extend(std::vector<Outil> outils);
  bool remove(std::string_view nom);

  std::vector<std::string> names() const;
  const std::vector<Outil>& for_llm() const { return outils_; }
  bool empty() const { return outils_.empty(); }

  // `arguments`: an object, the JSON text of one, or null.
  std::string run(std::string_view nom, const Json& arguments) const;

  // The arguments run() hands the tool `nom`: aligned on its parameters (a blank `command` filled from
  // `cmd`, defaults applied), so that whoever judges a call judges what will run. Nothing when run()
  // would refuse them itself (unknown tool, arguments unreadable or missing); run() of the result
  // gives the same call again.
  std::optional<Json> arguments_prepares(std::string_view nom, const Json& arguments) const;

 private:
  std::vector<Outil> outils_;
};

// The schema sent to the model: {"type": "function", "function": {name, description, parameters}}.
Json schema_outil(const Outil& outil);

// Aligns the model's arguments with the declared parameters; throws std::invalid_argument with the
// "argument requis: ..." message when required parameters are still missing.
Json preparer_arguments(const Outil& outil, const Json& arguments);

}  // namespace velquin::modele
