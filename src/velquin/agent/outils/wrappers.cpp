/*
 * Turns the tools reported by an MCP manager into registry tools. For each one, outils_mcp
 * normalises the server's input schema, builds a docstring from it and the description, and adds a
 * function that forwards the model's arguments to the manager. The same normalised schema serves
 * the docstring and the parameters shown to the model.
 */
#include "velquin/agent/outils/wrappers.hpp"

#include "velquin/support/texte_unicode.hpp"

namespace velquin::agent::outils {

namespace {

// Falls back from the description to the type, then to a generic word: `n` with only {"type":
// "integer"} gives "n: integer", indented by four spaces.
std::string ligne_parametre(const std::string& nom, const Json& propriete) {
  if (!propriete.is_object()) return "    " + nom + ": paramètre.";
  std::string texte;
  if (const auto description = propriete.find("description"); description != propriete.end())
    texte = support::rogner(support::texte_de(*description));
  if (texte.empty() && propriete.contains("type")) texte = support::texte_de(propriete["type"]);
  return "    " + nom + ": " + (texte.empty() ? "paramètre" : texte);
}

std::string documentation(const std::string& description, const Json& schema) {
  std::vector<std::string> lignes{description, "", "Args:"};
  const auto proprietes = schema.find("properties");
  if (proprietes == schema.end() || !proprietes->is_object() || proprietes->empty()) {
    lignes.emplace_back("    kwargs: Arguments JSON du serveur MCP.");
  } else {
    for (const auto& [nom, propriete] : proprietes->items())
      lignes.push_back(ligne_parametre(nom, propriete));
  }
  lignes.insert(lignes.end(), {"", "Returns:", "    str: Résultat texte / JSON du serveur MCP."});
  return support::joindre(lignes, "\n");
}

}  // namespace

Json schema_modele(const Json& input_schema) {
  if (!input_schema.is_object() || input_schema.empty())
    return Json{{"type", "object"}, {"properties", Json::object()}};
  Json schema = input_schema;
  if (!schema.contains("type") && schema.contains("properties")) schema["type"] = "object";
  // The type is compared as Json, with null as the default, so a type given as a list simply
  // compares unequal instead of throwing.
  if (schema.value("type", Json()) == "object" && !schema.contains("properties"))
    schema["properties"] = Json::object();
  return schema;
}

std::vector<modele::Outil> outils_mcp(const std::shared_ptr<mcp::McpManager>& manager,
                                      const std::shared_ptr<const support::Annulation>& annulation) {
  std::vector<modele::Outil> outils;
  for (const auto& info : manager->tools()) {
    const Json schema = schema_modele(info.input_schema);
    const std::string description = support::rogner(
        info.description.empty() ? "Outil MCP " + info.server + "/" + info.name : info.description);
    modele::Outil outil;
    outil.nom = info.qualified();
    outil.documentation = documentation(description, schema);
    outil.arguments_libres = true;
    outil.velquin_tool_parameters = schema;
    outil.velquin_tool_description = Json(description);
    // The function outlives the loop, so it copies the names out of `info`. It calls with the
    // server's own tool name, not the qualified one the registry uses.
    outil.fonction = [manager, annulation, serveur = info.server, nom = info.name](const Json& arguments) {
      return manager->call_tool(serveur, nom, arguments, std::nullopt, annulation);
    };
    outils.push_back(std::move(outil));
  }
  return outils;
}

}  // namespace velquin::agent::outils
