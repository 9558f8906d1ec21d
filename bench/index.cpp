// The full-text index on a workspace, for timing:
//   index rebuild WORKSPACE             one complete indexing pass; prints the number of files
//   index search WORKSPACE N QUERY...   each query N times, as the search tool runs it (a new index
//                                       object, its own connection), alternating with the bare SQL
//                                       statements of that search on a fresh connection (the SQLite
//                                       floor); prints per query the hit count, then median and
//                                       slowest time in ms of velquin, then of the bare statements
//   index update WORKSPACE N PATH       update_paths of one file N times; count, median, slowest
// Searches and updates are timed inside the process: a whole process would add its start-up to
// figures of a few milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "velquin/filesystem/index/fts.hpp"

namespace idx = velquin::filesystem::index;
using velquin::support::Json;

namespace {

// The statements of a search, as the index runs them, without anything around them.
const char* const FTS =
    "SELECT path, symbols, snippet(docs, 2, '«', '»', '…', 24) AS snip FROM docs WHERE docs MATCH ? LIMIT ?";
const char* const LIKE =
    "SELECT path, symbols, substr(body, 1, 160) AS snip FROM docs "
    "WHERE path LIKE ? OR symbols LIKE ? OR body LIKE ? LIMIT ?";
constexpr std::int64_t LIMITE = 20;

std::size_t lignes(idx::Requete& requete) {
  std::size_t n = 0;
  while (requete.ligne()) ++n;
  return n;
}

std::size_t instructions_seules(const std::string& workspace, const std::string& query) {
  idx::Connexion connexion(idx::chemin_index(workspace), std::chrono::seconds(30));
  const std::string expression = idx::detail::fts_query(query);
  idx::Requete fts(connexion, FTS);
  fts.lier(1, expression).lier(2, LIMITE);
  try {
    return lignes(fts);
  } catch (const idx::ErreurIndex& erreur) {
    if (!erreur.erreur_de_requete()) throw;
  }
  const std::string motif = "%" + query + "%";
  idx::Requete like(connexion, LIKE);
  like.lier(1, motif).lier(2, motif).lier(3, motif).lier(4, LIMITE);
  return lignes(like);
}

double chrono_ms(const std::function<void()>& operation) {
  const auto debut = std::chrono::steady_clock::now();
  operation();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count();
}

// "median\tslowest" of the durations.
std::string resume(std::vector<double> durees) {
  std::sort(durees.begin(), durees.end());
  char tampon[64];
  std::snprintf(tampon, sizeof tampon, "%.2f\t%.2f", durees[durees.size() / 2], durees.back());
  return tampon;
}

void chercher(const std::string& workspace, int n, const std::vector<std::string>& requetes) {
  std::vector<std::vector<double>> velquin(requetes.size()), seules(requetes.size());
  std::vector<Json> nombres(requetes.size());
  // Round after round over every query, so that a change of load falls on all of them alike.
  for (int tour = 0; tour < n; ++tour) {
    for (std::size_t i = 0; i < requetes.size(); ++i) {
      velquin[i].push_back(
          chrono_ms([&] { nombres[i] = idx::IndexFTS(workspace).search(requetes[i], LIMITE)["count"]; }));
      seules[i].push_back(chrono_ms([&] { instructions_seules(workspace, requetes[i]); }));
    }
  }
  for (std::size_t i = 0; i < requetes.size(); ++i) {
    std::printf("%s\t%s\t%s\t%s\n", requetes[i].c_str(), nombres[i].dump().c_str(),
                resume(velquin[i]).c_str(), resume(seules[i]).c_str());
  }
}

void mettre_a_jour(const std::string& workspace, int n, const std::string& chemin) {
  std::vector<double> durees;
  Json nombre;
  for (int i = 0; i < n; ++i)
    durees.push_back(chrono_ms([&] { nombre = idx::IndexFTS(workspace).update_paths({chemin})["updated"]; }));
  std::printf("%s\t%s\t%s\n", chemin.c_str(), nombre.dump().c_str(), resume(durees).c_str());
}

int executer(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "rebuild") {
    std::cout << idx::IndexFTS(args[1]).rebuild()["indexed"] << "\n";
  } else if (args.size() >= 4 && args[0] == "search") {
    chercher(args[1], std::stoi(args[2]), std::vector<std::string>(args.begin() + 3, args.end()));
  } else if (args.size() == 4 && args[0] == "update") {
    mettre_a_jour(args[1], std::stoi(args[2]), args[3]);
  } else {
    std::cerr << "usage: index rebuild WORKSPACE | search WORKSPACE N QUERY... | update WORKSPACE N PATH\n";
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return executer(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& erreur) {
    std::cerr << "index: " << erreur.what() << "\n";
    return 1;
  }
}
