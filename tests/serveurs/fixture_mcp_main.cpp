// fixture_mcp [options]: an MCP server over stdio that misbehaves on request, for what the reference
// servers never do on purpose. Options:
//   --outils N        N tools "outil_<i>" instead of the usual set, listed in pages
//   --par-page N      tools per page of tools/list (default: all on one page)
//   --muet            never answers initialize
//   --attente-init MS answers initialize after MS milliseconds, idle meanwhile
//   --bruit           a garbage line on stdout before every answer, and stderr chatter
//   --version V       the protocol revision it answers with
//   --description D  the description of every tool of --outils
//   --prefixe P       echo answers P followed by the text
//   --sonde FICHIER   pings the client and sends it an unknown request after initialized, and
//                     writes what came back to FICHIER
// Tools of the usual set: echo {texte}, somme {a, b}, structure, erreur_json, erreur_vide, gros {n},
// lent {ms}, plantage, arguments (returns the arguments it got), profond {n} (structured content
// nested n arrays deep, in a response whose id comes last).

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

namespace {

using Json = nlohmann::ordered_json;

struct Options {
  int outils = -1;
  int par_page = 0;
  bool muet = false;
  int attente_init = 0;
  bool bruit = false;
  std::string version = "2025-11-25";
  std::string sonde;
  std::string prefixe;
  std::string description;
};

Options lire_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool suivant = i + 1 < argc;
    if (argument == "--outils" && suivant) options.outils = std::atoi(argv[++i]);
    if (argument == "--par-page" && suivant) options.par_page = std::atoi(argv[++i]);
    if (argument == "--muet") options.muet = true;
    if (argument == "--attente-init" && suivant) options.attente_init = std::atoi(argv[++i]);
    if (argument == "--bruit") options.bruit = true;
    if (argument == "--version" && suivant) options.version = argv[++i];
    if (argument == "--sonde" && suivant) options.sonde = argv[++i];
    if (argument == "--prefixe" && suivant) options.prefixe = argv[++i];
    if (argument == "--description" && suivant) options.description = argv[++i];
  }
  return options;
}

void envoyer(const Options& options, const Json& message) {
  if (options.bruit) {
    std::cout << "pas du JSON {" << '\n';
    std::cerr << "journal: " << std::string(2000, 'x') << '\n';
  }
  std::cout << message.dump() << std::endl;
}

Json texte(const std::string& contenu) {
  return Json{{"content", Json::array({{{"type", "text"}, {"text", contenu}}})}};
}

Json outil(const std::string& nom, const std::string& description, Json schema) {
  Json o{{"name", nom}, {"description", description}};
  if (!schema.is_null()) o["inputSchema"] = std::move(schema);
  return o;
}

Json outils_usuels() {
  const Json objet{{"type", "object"}};
  return Json::array({
      outil("echo", "Renvoie le texte — tel quel",
            {{"type", "object"},
             {"properties", {{"texte", {{"type", "string"}, {"description", "Texte à renvoyer"}}}}},
             {"required", {"texte"}}}),
      outil("somme", "", {{"properties", {{"a", {{"type", "number"}}}, {"b", {{"type", "number"}}}}}}),
      outil("structure", "Contenu structuré", objet),
      outil("erreur_json", "Échoue avec un objet JSON", objet),
      outil("erreur_vide", "Échoue sans contenu", objet),
      outil("gros", "Un long texte", objet),
      outil("lent", "Attend", objet),
      outil("plantage", "S'arrête en plein appel", objet),
      outil("arguments", "Renvoie ses arguments", nullptr),
      outil("profond", "Contenu structuré imbriqué", objet),
  });
}

Json appeler(const Options& options, const std::string& nom, const Json& arguments) {
  if (nom == "echo") return texte(options.prefixe + arguments.value("texte", ""));
  if (nom == "somme") return texte(std::to_string(arguments.value("a", 0.0) + arguments.value("b", 0.0)));
  if (nom == "structure") {
    Json r = texte("{\"valeur\": 42}");
    r["structuredContent"] = {{"valeur", 42}, {"unité", "µs"}};
    return r;
  }
  if (nom == "erreur_json") {
    Json r = texte(R"({"error": {"code": "E1", "message": "boom"}})");
    r["isError"] = true;
    return r;
  }
  if (nom == "erreur_vide") return Json{{"content", Json::array()}, {"isError", true}};
  if (nom == "gros") {
    const std::string motif = "é€𝄞a\n";
    std::string long_texte;
    const auto n = arguments.value("n", 1000);
    while (long_texte.size() < static_cast<std::size_t>(n)) long_texte += motif;
    return texte(long_texte);
  }
  if (nom == "lent") {
    std::this_thread::sleep_for(std::chrono::milliseconds(arguments.value("ms", 100)));
    return texte("fini");
  }
  if (nom == "plantage") std::_Exit(3);
  if (nom == "arguments") return texte(arguments.dump());
  Json r = texte("MCP error -32602: Tool " + nom + " not found");
  r["isError"] = true;
  return r;
}

// Written by hand: a value that deep would overflow the stack of the library's own writer. The id comes
// after the result, as the reference servers write it.
std::string reponse_profonde(const Json& id, const Json& arguments) {
  const auto n = arguments.value("n", std::size_t{1});
  return R"({"jsonrpc":"2.0","result":{"content":[{"type":"text","text":"profond"}],"structuredContent":)" +
         std::string(n, '[') + std::string(n, ']') + R"(},"id":)" + id.dump() + "}";
}

Json page_outils(const Options& options, const Json& params) {
  if (options.outils < 0) return Json{{"tools", outils_usuels()}};
  const int debut = params.contains("cursor") ? std::stoi(params["cursor"].get<std::string>()) : 0;
  const int fin = options.par_page > 0 ? std::min(options.outils, debut + options.par_page) : options.outils;
  Json page{{"tools", Json::array()}};
  for (int i = debut; i < fin; ++i) {
    const std::string description =
        options.description.empty() ? "Outil numéro " + std::to_string(i) : options.description;
    page["tools"].push_back(outil("outil_" + std::to_string(i), description, nullptr));
  }
  if (fin < options.outils) page["nextCursor"] = std::to_string(fin);
  return page;
}

// The probe's two requests go out right after initialized; their answers are written down as they come.
void sonder(const Options& options) {
  envoyer(options, Json{{"jsonrpc", "2.0"}, {"id", "sonde-ping"}, {"method", "ping"}});
  envoyer(options, Json{{"jsonrpc", "2.0"}, {"id", "sonde-x"}, {"method", "sampling/createMessage"}});
}

void noter(const Options& options, const Json& message) {
  std::ofstream(options.sonde, std::ios::app) << message.dump() << '\n';
}

}  // namespace

namespace {

void servir(const Options& options) {
  std::string ligne;
  while (std::getline(std::cin, ligne)) {
    const Json message = Json::parse(ligne, nullptr, false);
    if (message.is_discarded() || !message.is_object()) continue;
    if (!message.contains("method")) {
      if (!options.sonde.empty()) noter(options, message);
      continue;
    }
    const std::string methode = message["method"];
    if (!message.contains("id")) {
      if (methode == "notifications/initialized" && !options.sonde.empty()) sonder(options);
      continue;
    }
    const Json params = message.value("params", Json::object());
    Json resultat;
    if (methode == "initialize") {
      if (options.muet) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(options.attente_init));
      resultat = {{"protocolVersion", options.version},
                  {"capabilities", {{"tools", {{"listChanged", true}}}}},
                  {"serverInfo", {{"name", "fixture"}, {"version", "1"}}}};
    } else if (methode == "tools/list") {
      resultat = page_outils(options, params);
    } else if (methode == "tools/call") {
      envoyer(options,
              Json{{"jsonrpc", "2.0"}, {"method", "notifications/message"}, {"params", {{"level", "info"}}}});
      if (params.value("name", "") == "profond") {
        std::cout << reponse_profonde(message["id"], params.value("arguments", Json::object())) << std::endl;
        continue;
      }
      resultat = appeler(options, params.value("name", ""), params.value("arguments", Json::object()));
    } else {
      envoyer(options, Json{{"jsonrpc", "2.0"},
                            {"id", message["id"]},
                            {"error", {{"code", -32601}, {"message", "inconnue"}}}});
      continue;
    }
    envoyer(options, Json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", resultat}});
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    servir(lire_options(argc, argv));
  } catch (...) {
    return 1;
  }
  return 0;
}
