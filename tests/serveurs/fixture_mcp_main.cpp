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
//   --journal FICHIER every line received, written to FICHIER as soon as it is read, even while
//                     a call holds the server
//   --pids FICHIER    its own process id, then that of the child plantage {orphelin} starts, one a
//                     line
//   --parallele       each call runs on its own thread, as the reference servers do, so that
//                     requests keep being answered meanwhile; a cancelled call is not answered
//   --sourd           ignores SIGTERM and the end of its input (it then waits for ever)
// Tools of the usual set: echo {texte}, somme {a, b}, structure, erreur_json, erreur_vide, gros {n},
// lent {ms}, plantage {orphelin} (dies in the call; with orphelin true, first starts a child that
// keeps the server's output open for 300 s), arguments (returns the arguments it got), profond {n}
// (structured content nested n arrays deep, in a response whose id comes last).

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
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
  std::string journal;
  std::string pids;
  bool parallele = false;
  bool sourd = false;
};

// The output is written by the calls' threads too.
std::mutex g_sortie;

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
    if (argument == "--journal" && suivant) options.journal = argv[++i];
    if (argument == "--pids" && suivant) options.pids = argv[++i];
    if (argument == "--parallele") options.parallele = true;
    if (argument == "--sourd") options.sourd = true;
  }
  return options;
}

void noter_pid(const Options& options, pid_t pid) {
  if (!options.pids.empty()) std::ofstream(options.pids, std::ios::app) << pid << std::endl;
}

void envoyer(const Options& options, const Json& message) {
  const std::lock_guard verrou(g_sortie);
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
  if (nom == "plantage") {
    if (arguments.value("orphelin", false)) {
      const pid_t enfant = ::fork();
      if (enfant == 0) {
        ::sleep(300);
        ::_exit(0);
      }
      noter_pid(options, enfant);
    }
    std::_Exit(3);
  }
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

// The lines of the input, read on a thread of their own so that the journal sees each one at once,
// even while a call holds the thread that serves them. Nothing marks the end of the input.
class Entree {
 public:
  explicit Entree(const Options& options) {
    std::thread([this, &options] { lire(options); }).detach();
  }

  std::optional<std::string> suivante() {
    std::unique_lock verrou(mutex_);
    pret_.wait(verrou, [this] { return !lignes_.empty(); });
    auto ligne = std::move(lignes_.front());
    lignes_.pop_front();
    return ligne;
  }

 private:
  void lire(const Options& options) {
    std::string ligne;
    while (std::getline(std::cin, ligne)) {
      if (!options.journal.empty()) std::ofstream(options.journal, std::ios::app) << ligne << std::endl;
      deposer(std::move(ligne));
    }
    deposer(std::nullopt);
  }

  void deposer(std::optional<std::string> ligne) {
    const std::lock_guard verrou(mutex_);
    lignes_.push_back(std::move(ligne));
    pret_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable pret_;
  std::deque<std::optional<std::string>> lignes_;
};

// The ids of the calls the client cancelled, as JSON text.
std::mutex g_annulations;
std::set<std::string> g_annulees;

void noter_annulation(const Json& params) {
  const std::lock_guard verrou(g_annulations);
  g_annulees.insert(params.value("requestId", Json()).dump());
}

bool annulee(const Json& id) {
  const std::lock_guard verrou(g_annulations);
  return g_annulees.contains(id.dump());
}

void repondre_appel(const Options& options, const Json& message) {
  const Json params = message.value("params", Json::object());
  envoyer(options,
          Json{{"jsonrpc", "2.0"}, {"method", "notifications/message"}, {"params", {{"level", "info"}}}});
  if (params.value("name", "") == "profond") {
    const std::lock_guard verrou(g_sortie);
    std::cout << reponse_profonde(message["id"], params.value("arguments", Json::object())) << std::endl;
    return;
  }
  const Json resultat = appeler(options, params.value("name", ""), params.value("arguments", Json::object()));
  if (!annulee(message["id"]))
    envoyer(options, Json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", resultat}});
}

void servir(const Options& options, Entree& entree) {
  while (const auto ligne = entree.suivante()) {
    const Json message = Json::parse(*ligne, nullptr, false);
    if (message.is_discarded() || !message.is_object()) continue;
    if (!message.contains("method")) {
      if (!options.sonde.empty()) noter(options, message);
      continue;
    }
    const std::string methode = message["method"];
    const Json params = message.value("params", Json::object());
    if (!message.contains("id")) {
      if (methode == "notifications/initialized" && !options.sonde.empty()) sonder(options);
      if (methode == "notifications/cancelled") noter_annulation(params);
      continue;
    }
    if (methode == "tools/call") {
      if (options.parallele)
        std::thread(repondre_appel, std::cref(options), message).detach();
      else
        repondre_appel(options, message);
      continue;
    }
    Json resultat;
    if (methode == "initialize") {
      if (options.muet) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(options.attente_init));
      resultat = {{"protocolVersion", options.version},
                  {"capabilities", {{"tools", {{"listChanged", true}}}}},
                  {"serverInfo", {{"name", "fixture"}, {"version", "1"}}}};
    } else if (methode == "tools/list") {
      resultat = page_outils(options, params);
    } else {
      envoyer(options, Json{{"jsonrpc", "2.0"},
                            {"id", message["id"]},
                            {"error", {{"code", -32601}, {"message", "inconnue"}}}});
      continue;
    }
    envoyer(options, Json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", resultat}});
  }
  while (options.sourd) ::pause();
}

}  // namespace

// Left with _Exit: the threads that read the input or run calls may still be at work, and must not
// meet the options, the input or the standard streams being torn down.
int main(int argc, char** argv) {
  const Options options = lire_options(argc, argv);
  if (options.sourd) ::signal(SIGTERM, SIG_IGN);
  noter_pid(options, ::getpid());
  Entree entree(options);
  int statut = 0;
  try {
    servir(options, entree);
  } catch (...) {
    statut = 1;
  }
  std::cout.flush();
  std::_Exit(statut);
}
