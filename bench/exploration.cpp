// One exploration operation on a tree, for timing whole runs with hyperfine:
//   exploration grep RACINE MOTIF     grep_paths, default options (case-insensitive, plain text),
//                                     every file reached through RACINE as the workspace, as the tool does
//   exploration find RACINE MOTIF     find_paths with that name pattern
//   exploration tree RACINE           explore_tree with its defaults
//   exploration list DOSSIER          list_entries of one folder, flat
//   exploration proche FICHIER EXTRAIT   the nearest passage of EXTRAIT's text in FICHIER's lines
// Prints the count (or the passage's first line) so that the work cannot be optimised away.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "velquin/filesystem/operations/arbre.hpp"
#include "velquin/filesystem/operations/chercher.hpp"
#include "velquin/filesystem/operations/confinement.hpp"
#include "velquin/filesystem/operations/lister.hpp"
#include "velquin/filesystem/operations/parcours.hpp"
#include "velquin/filesystem/operations/passage_proche.hpp"
#include "velquin/filesystem/operations/trouver.hpp"

namespace ops = velquin::filesystem::operations;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: exploration grep|find|tree|proche ARG [ARG]\n";
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "grep" && argc == 4) {
    const ops::Racine racine(argv[2]);
    ops::OptionsGrep options;
    options.confinement = &racine;
    std::cout << ops::grep_paths(argv[2], argv[3], options)["count"] << "\n";
  } else if (mode == "find" && argc == 4) {
    ops::OptionsFind options;
    options.max_results = 1'000'000;
    std::cout << ops::find_paths(argv[2], argv[3], options)["count"] << "\n";
  } else if (mode == "tree" && argc == 3) {
    const auto arbre = ops::explore_tree(argv[2]);
    std::cout << arbre["tree"].get<std::string>().size() << " " << arbre["truncated"] << "\n";
  } else if (mode == "list" && argc == 3) {
    std::cout << ops::list_entries(argv[2])["entries"].size() << "\n";
  } else if (mode == "proche" && argc == 4) {
    std::ifstream extrait(argv[3]);
    std::stringstream texte;
    texte << extrait.rdbuf();
    const std::string passage = ops::passage_proche(ops::read_lines(argv[2]), texte.str());
    std::cout << passage.substr(0, passage.find('\n')) << "\n";
  } else {
    std::cerr << "arguments invalides\n";
    return 2;
  }
  return 0;
}
