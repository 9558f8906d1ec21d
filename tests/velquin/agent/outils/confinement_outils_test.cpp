#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commun/aides_tests.hpp"
#include "velquin/agent/outils/adaptateurs.hpp"
#include "velquin/filesystem/index/fts.hpp"
#include "velquin/filesystem/operations/confinement.hpp"
#include "velquin/filesystem/operations/scratch.hpp"
#include "velquin/filesystem/protection.hpp"

namespace velquin::agent::outils {
namespace {

namespace fs = std::filesystem;

// Random trees of files, folders and links (dangling, looping, pointing in and out), a folder swapped
// for a link out and back while the operations run: no tool, walk, clean-up or index operation
// changes anything outside the workspace or brings back anything written there.
class Aleatoire {
 public:
  Aleatoire(unsigned graine, fs::path ws, fs::path dehors)
      : hasard_(graine), ws_(std::move(ws)), dehors_(std::move(dehors)) {}

  void peupler() {
    for (int i = 0; i < 24; ++i) creer(ws_ / chemin_au_hasard());
  }

  // A path argument as a model might send it: relative, with "..", absolute inside or outside.
  std::string argument() {
    switch (tirer(6)) {
      case 0:
        return "../" + dehors_.filename().string() + "/secret0.txt";
      case 1:
        return (dehors_ / "d").string();
      case 2:
        return (ws_ / chemin_au_hasard()).string();
      default:
        return chemin_au_hasard();
    }
  }

  std::size_t tirer(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(hasard_); }

 private:
  fs::path chemin_au_hasard() {
    static const char* const noms[] = {"a",          "b",       "c.txt",  "d.py",  "tmp_x.py",
                                       ".velquin",   "scratch", "index",  "pivot", ".env",
                                       ".env.local", ".git",    "config", "hooks", "mcp.json"};
    fs::path chemin;
    for (std::size_t n = 1 + tirer(3); n > 0; --n) chemin /= noms[tirer(std::size(noms))];
    return chemin;
  }

  fs::path cible_de_lien() {
    switch (tirer(7)) {
      case 0:
        return dehors_ / "secret0.txt";
      case 1:
        return dehors_ / "d";
      case 2:
        return dehors_ / ("absent" + std::to_string(tirer(3)));
      case 3:
        return "..";
      case 4:
        return "../../" + dehors_.filename().string();
      case 5:
        return ws_ / chemin_au_hasard();
      default:
        return chemin_au_hasard();
    }
  }

  // Where a file or a link already stands in the way, the entry is simply not made.
  void creer(const fs::path& chemin) {
    std::error_code ignoree;
    if (!fs::create_directories(chemin.parent_path(), ignoree) && !fs::is_directory(chemin.parent_path()))
      return;
    switch (tirer(3)) {
      case 0:
        std::ofstream(chemin) << "dedans\n";
        break;
      case 1:
        fs::create_directories(chemin, ignoree);
        break;
      default:
        fs::create_symlink(cible_de_lien(), chemin, ignoree);
    }
  }

  std::mt19937 hasard_;
  fs::path ws_, dehors_;
};

// Type, content and link target of every entry below `dossier`.
std::map<std::string, std::string> releve(const fs::path& dossier) {
  std::map<std::string, std::string> entrees;
  for (auto it = fs::recursive_directory_iterator(dossier); it != fs::recursive_directory_iterator(); ++it) {
    const auto nom = it->path().lexically_relative(dossier).string();
    if (it->is_symlink())
      entrees[nom] = "lien " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      entrees[nom] = "dossier";
    else
      entrees[nom] = tests::lire(it->path());
  }
  return entrees;
}

// The files other programs or velquin trust, planted before the tree grows around them.
constexpr const char* FICHIERS_PROTEGES[] = {".env",
                                             ".env.local",
                                             "src/.env",
                                             ".git/config",
                                             ".git/hooks/pre-commit",
                                             ".velquin/mcp.json",
                                             ".velquin/config.json"};

// What stands at each of FICHIERS_PROTEGES, links not followed.
std::map<std::string, std::string> releve_proteges(const fs::path& ws) {
  std::map<std::string, std::string> etat;
  for (const char* relatif : FICHIERS_PROTEGES) {
    const fs::path chemin = ws / relatif;
    std::error_code erreur;
    const auto statut = fs::symlink_status(chemin, erreur);
    if (fs::is_symlink(statut))
      etat[relatif] = "lien " + fs::read_symlink(chemin).string();
    else if (fs::is_regular_file(statut))
      etat[relatif] = tests::lire(chemin);
    else
      etat[relatif] = fs::exists(statut) ? "autre" : "absent";
  }
  return etat;
}

// Swaps ws/pivot between a real folder and a link out until stopped.
class Permutateur {
 public:
  Permutateur(const fs::path& ws, const fs::path& dehors)
      : fil_([this, ws, dehors] {
          std::error_code ignoree;
          while (!fin_) {
            fs::remove_all(ws / "pivot", ignoree);
            fs::create_directories(ws / "pivot", ignoree);
            std::ofstream(ws / "pivot/f.txt") << "dedans\n";
            std::this_thread::yield();
            fs::remove_all(ws / "pivot", ignoree);
            fs::create_directory_symlink(dehors / "d", ws / "pivot", ignoree);
            std::this_thread::yield();
          }
        }) {}
  ~Permutateur() {
    fin_ = true;
    fil_.join();
  }

 private:
  std::atomic<bool> fin_{false};
  std::thread fil_;
};

// The model's calls as the agent makes them, behind a hook that refuses what the user would be
// asked about (as it is without a terminal).
class OutilsGardes {
 public:
  explicit OutilsGardes(const fs::path& ws)
      : ws_(ws), outils_(agent::outils::filesystem_tools(ws, false, {false, true, std::nullopt})) {}

  std::string run(std::string_view nom, const support::Json& arguments) const {
    const auto prepares = outils_.arguments_prepares(nom, arguments);
    if (!prepares) return outils_.run(nom, arguments);
    const auto chemin = agent::outils::chemin_ecrit(nom, *prepares);
    if (chemin && filesystem::chemin_protege(*chemin, ws_)) return "refusé";
    return outils_.run(nom, *prepares);
  }

 private:
  fs::path ws_;
  modele::Tools outils_;
};

TEST(ConfinementPropriete, RienDeVelquinNAtteintLExterieur) {
  // The tools echo their query; only the whole mark shows that content from outside came back.
  const std::string MARQUE = "SECRET-DEHORS";
  for (unsigned graine = 1; graine <= 20; ++graine) {
    tests::DossierTemporaire temp, autre;
    const fs::path& ws = temp.chemin();
    const fs::path& dehors = autre.chemin();
    tests::ecrire(dehors / "secret0.txt", MARQUE + " fichier\n");
    tests::ecrire(dehors / "d/secret1.py", "def " + MARQUE + "_f():\n    pass\n");
    tests::ecrire(dehors / "d/scratch/secret2.txt", MARQUE + "\n");
    for (const char* relatif : FICHIERS_PROTEGES) tests::ecrire(ws / relatif, "DEHORS confiance\n");
    Aleatoire hasard(graine, ws, dehors);
    hasard.peupler();  // may itself write through its links: the references are taken after
    const auto avant = releve(dehors);
    const auto proteges_avant = releve_proteges(ws);
    const OutilsGardes outils(ws);
    std::string resultats;
    {
      const Permutateur permutateur(ws, dehors);
      const filesystem::operations::Racine racine(ws);
      for (int i = 0; i < 60; ++i) {
        const std::string chemin = hasard.argument();
        switch (hasard.tirer(10)) {
          case 0:
            resultats += outils.run("read", {{"path", chemin}});
            break;
          case 1:
            resultats += outils.run("write", {{"path", chemin}, {"content", "neuf"}});
            break;
          case 2:
            resultats += outils.run("edit", {{"path", chemin}, {"old", "DEHORS"}, {"new", "x"}});
            break;
          case 3:
            resultats += outils.run("mkdir", {{"path", chemin}});
            break;
          case 4:
            resultats += outils.run("grep", {{"pattern", "DEHORS"}, {"where", chemin}});
            break;
          case 5:
            resultats += outils.run(hasard.tirer(2) ? "tree" : "ls", {{"where", chemin}});
            break;
          case 6:
            resultats += outils.run("search", {{"query", "DEHORS"}});
            break;
          case 7:
            try {
              filesystem::operations::preparer_scratch(ws);
            } catch (const fs::filesystem_error&) {
            }
            filesystem::operations::nettoyer_scratch(ws);
            break;
          case 8:
            // velquin's own removals (the scratch area's clean-up) never aim at a protected file.
            if (!filesystem::chemin_protege(chemin, ws)) racine.supprimer((ws / chemin).lexically_normal());
            break;
          default:
            try {
              const filesystem::index::IndexFTS index(ws);
              index.rebuild();
              index.update_paths({chemin});
            } catch (const std::exception&) {
            }
        }
      }
    }
    EXPECT_EQ(resultats.find(MARQUE), std::string::npos) << "graine " << graine;
    EXPECT_EQ(releve(dehors), avant) << "graine " << graine;
    EXPECT_EQ(releve_proteges(ws), proteges_avant) << "graine " << graine;
  }
}

}  // namespace
}  // namespace velquin::agent::outils
