#include "velquin/filesystem/protection.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "commun/aides_tests.hpp"

namespace velquin::filesystem {
namespace {

namespace fs = std::filesystem;

// A workspace below the home folder whose .git is a link to a folder beside it, the user's
// ~/.velquin a link into the workspace, and a folder outside both.
struct EspaceAMaison {
  tests::DossierTemporaire temp, autre;
  fs::path maison = fs::canonical(temp.chemin());
  fs::path ws = maison / "projet";
  fs::path dehors = fs::canonical(autre.chemin());
  tests::VariableTemporaire home{"HOME", maison.string()};

  EspaceAMaison() {
    tests::ecrire(ws / "depot-git/config", "[core]\n");
    tests::ecrire(ws / "depot-git/hooks/pre-commit.sample");
    fs::create_directory_symlink("depot-git", ws / ".git");
    fs::create_directory_symlink(".git", ws / "a");
    fs::create_symlink(".env.production", ws / "lien_env");  // dangling: a write creates its target
    tests::ecrire(ws / "reglages/config.json", "{}");
    fs::create_directory_symlink(ws / "reglages", maison / ".velquin");
    tests::ecrire(ws / ".velquin/scratch/aide.py");
    tests::ecrire(ws / "sous/.git/config");
    tests::ecrire(ws / "src/main.c");
    fs::create_directory_symlink(dehors, ws / "vers_dehors");
  }
};

TEST(Protection, CheminsJugesLaOuIlsMenent) {
  EspaceAMaison m;
  const struct {
    std::string chemin;
    std::string ecrit;  // where the write lands, relative to the workspace; empty: not protected
  } cas[] = {
      {".env", ".env"},
      {".env.local", ".env.local"},
      {"src/.env", "src/.env"},
      {".ENV", ".ENV"},  // case-insensitive file systems
      {"src/../.env", ".env"},
      {"lien_env", ".env.production"},
      {".envrc", ""},  // direnv refuses a changed one until the user allows it
      {"app.env", ""},
      {".env/bin/activate", ""},  // a virtual environment named .env holds ordinary files
      {".git/config", "depot-git/config"},
      {".git/hooks/pre-commit", "depot-git/hooks/pre-commit"},
      {"a/config", "depot-git/config"},
      {"depot-git/config", "depot-git/config"},  // what the workspace's .git leads to
      {"sous/.git/config", "sous/.git/config"},
      {"sous/.git", "sous/.git"},  // a .git file may point git at any folder
      {"sous/.GIT/hooks/post-checkout", "sous/.GIT/hooks/post-checkout"},
      {".git/../src/main.c", ""},
      {".gitignore", ""},
      {".github/workflows/ci.yml", ""},
      {".velquin/mcp.json", ".velquin/mcp.json"},
      {".velquin/config.json", ".velquin/config.json"},
      {".velquin", ".velquin"},
      {".velquin/scratch/aide.py", ""},
      {".velquin/scratch/../mcp.json", ".velquin/mcp.json"},
      {"~/.velquin/config.json", "reglages/config.json"},  // the user's folder, through its link
      {"reglages/mcp-approbations.json", "reglages/mcp-approbations.json"},
      {"src/main.c", ""},
      {"vers_dehors/.env", ""},  // outside: the tools refuse it without asking
      {"../.velquin/config.json", "reglages/config.json"},
  };
  for (const auto& c : cas) {
    const auto protege = chemin_protege(c.chemin, m.ws);
    EXPECT_EQ(protege ? protege->lexically_relative(m.ws).string() : "", c.ecrit) << c.chemin;
  }
}

// Started in the home folder, the workspace holds the user's own files.
TEST(Protection, WorkspaceALaMaison) {
  tests::DossierTemporaire temp;
  const fs::path maison = fs::canonical(temp.chemin());
  const tests::VariableTemporaire home{"HOME", maison.string()};
  tests::ecrire(maison / ".velquin/config.json", R"({"run_mode": "smart"})");
  const struct {
    std::string chemin;
    std::optional<fs::path> ecrit;
  } cas[] = {{"~/.velquin/config.json", maison / ".velquin/config.json"},
             {".velquin/mcp.json", maison / ".velquin/mcp.json"},
             {"~/.velquin/mcp-approbations.json", maison / ".velquin/mcp-approbations.json"},
             {"~/notes.txt", std::nullopt}};
  for (const auto& c : cas) EXPECT_EQ(chemin_protege(c.chemin, maison), c.ecrit) << c.chemin;
}

}  // namespace
}  // namespace velquin::filesystem
