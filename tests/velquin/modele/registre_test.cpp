#include "velquin/modele/registre.hpp"

#include <gtest/gtest.h>

namespace velquin::modele {
namespace {

Json lire_arguments(const char* texte) { return *support::lire_json(texte); }

// A tool that echoes the arguments it received.
modele::Outil echo(std::string nom, std::vector<modele::Parametre> parametres, bool libres = false) {
  modele::Outil outil;
  outil.nom = std::move(nom);
  outil.documentation =
      "Lance une commande.\n\nArgs:\n    command: La commande.\n    timeout: Délai en\n      "
      "secondes.\n\nReturns:\n    le résultat";
  outil.parametres = std::move(parametres);
  outil.arguments_libres = libres;
  outil.fonction = [](const Json& arguments) { return support::ecrire_json(arguments); };
  return outil;
}

modele::Tools registre() {
  return modele::Tools({echo("run", {{"command", modele::TypeParametre::texte, {}},
                                     {"timeout", modele::TypeParametre::entier, Json(nullptr)}}),
                        echo("mcp_x_y", {}, true)});
}

TEST(ToolsRun, PreparationDesArguments) {
  const modele::Tools outils = registre();
  struct Cas {
    const char* nom;
    Json arguments;
    const char* attendu;
  };
  const Cas cas[] = {
      {"run", lire_arguments(R"({"cmd": "ls"})"), R"({"command": "ls", "timeout": null})"},
      {"run", lire_arguments(R"({"cmd": "ls", "autre": "x"})"),
       R"({"error": "argument requis: command. Paramètres : command, timeout", "tool": "run"})"},
      {"run", lire_arguments(R"({"command": ["py", "js"], "extra": 1})"),
       R"({"command": "py,js", "timeout": null})"},
      {"run", Json("{\"command\": \"ls\", \"timeout\": 5}"), R"({"command": "ls", "timeout": 5})"},
      {"run", Json("[1]"), R"({"error": "arguments d'outil invalides", "tool": "run"})"},
      {"run", Json("{cassé"), R"({"error": "arguments d'outil : JSON invalide", "tool": "run"})"},
      {"run", lire_arguments(R"({"command": "   "})"),
       R"({"error": "argument requis: command. Paramètres : command, timeout", "tool": "run"})"},
      {"run", Json(),
       R"({"error": "argument requis: command. Paramètres : command, timeout", "tool": "run"})"},
      {"mcp_x_y", lire_arguments(R"({"n'importe": 1, "quoi": [2]})"), R"({"n'importe": 1, "quoi": [2]})"},
      {"inexistant", Json::object(), R"({"error": "outil inconnu: inexistant"})"},
      {"é", Json::object(), R"({"error": "outil inconnu: \u00e9"})"},
  };
  for (const auto& c : cas)
    EXPECT_EQ(outils.run(c.nom, c.arguments), c.attendu) << c.nom << " " << c.arguments.dump();
}

TEST(ToolsRun, UneExceptionDeLOutilDevientUnObjetErreur) {
  modele::Outil outil = echo("casse", {});
  outil.fonction = [](const Json&) -> std::string { throw std::runtime_error("disque plein"); };
  EXPECT_EQ(modele::Tools({outil}).run("casse", Json::object()),
            R"({"error": "disque plein", "tool": "casse"})");
}

TEST(Tools, RemplacementGardeLaPlaceEtRetrait) {
  modele::Tools outils = registre();
  outils.add(echo("grep", {}));
  modele::Outil remplace = echo("run", {});
  remplace.fonction = [](const Json&) { return std::string("v2"); };
  outils.add(remplace);
  EXPECT_EQ(outils.names(), (std::vector<std::string>{"run", "mcp_x_y", "grep"}));
  EXPECT_EQ(outils.run("run", Json::object()), "v2");
  EXPECT_TRUE(outils.remove("mcp_x_y"));
  EXPECT_FALSE(outils.remove("mcp_x_y"));
  EXPECT_EQ(outils.names(), (std::vector<std::string>{"run", "grep"}));
}

TEST(SchemaOutil, DeriveDeLaDocumentationOuPret) {
  const modele::Tools outils = registre();
  EXPECT_EQ(
      support::ecrire_json(schema_outil(outils.for_llm()[0])),
      R"({"type": "function", "function": {"name": "run", "description": "Lance une commande.", "parameters": )"
      R"({"type": "object", "properties": {"command": {"type": "string", "description": "La commande."}, )"
      R"("timeout": {"type": "integer", "description": "Délai en secondes."}}, "required": ["command"]}}})");
  modele::Outil mcp = echo("mcp_s_t", {}, true);
  mcp.documentation = "Premier paragraphe.\n\nSuite.";
  mcp.velquin_tool_parameters = lire_arguments(R"({"type": "object", "defs": {"a": 1}})");
  mcp.velquin_tool_description = Json("  ");
  EXPECT_EQ(support::ecrire_json(schema_outil(mcp)),
            R"({"type": "function", "function": {"name": "mcp_s_t", "description": "Premier paragraphe.", )"
            R"("parameters": {"type": "object", "$defs": {"a": 1}}}})");
  mcp.velquin_tool_parameters = Json("pas un objet");
  mcp.velquin_tool_description = Json(" Décrit. ");
  EXPECT_EQ(
      support::ecrire_json(schema_outil(mcp)["function"]),
      R"({"name": "mcp_s_t", "description": "Décrit.", "parameters": {"type": "object", "properties": {}}})");
}

}  // namespace
}  // namespace velquin::modele
