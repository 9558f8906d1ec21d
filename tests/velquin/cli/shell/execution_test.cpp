/*
 * Runs shell lines through `run` and checks what they leave on stdout and stderr, in the agent's
 * workspace and on disk. A fixture builds an agent on a temporary folder, and agent() must come
 * before ws() or lancer(), which both dereference what it stores. Since a cd moves the agent's
 * workspace and the process's current folder together, the cd tests compare both. A derived
 * fixture plugs in a recording screen, where the results must become journal entries and the
 * streams stay empty.
 */
#include "velquin/cli/shell/execution.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commun/aides_tests.hpp"
#include "serveurs/fixture_ollama.hpp"
#include "velquin/cli/console/capture_sortie.hpp"
#include "velquin/cli/console/couleurs.hpp"
#include "velquin/cli/console/ecran_enregistreur.hpp"
#include "velquin/cli/console/sortie_ecran.hpp"
#include "velquin/reglages/securite.hpp"
#include "velquin/support/mots_shell.hpp"
#include "velquin/support/processus.hpp"

namespace velquin::cli::shell {
namespace {

namespace fs = std::filesystem;
using agent::Agent;
using tests::CaptureSortie;

struct Sorties {
  std::string sortie;
  std::string erreurs;
};

// An agent on a fresh workspace, as the launcher builds it. A cd moves the process's own folder:
// it is put back afterwards.
class Shell : public ::testing::Test {
 protected:
  // This body runs before the members are destroyed, so the process has already left the temporary
  // folder when temp_ goes.
  ~Shell() override { fs::current_path(avant_); }

  // The sandbox is explicitly off by default; nullopt leaves the choice to the environment, and
  // true demands one. Calling this again replaces the agent and invalidates the earlier reference.
  Agent& agent(bool read_only = false, std::optional<bool> sandbox = false,
               const std::string& hote = "http://127.0.0.1:9") {
    agent::OptionsAgent options;
    options.model = "modele-essai";
    options.host = hote;
    options.read_only = read_only;
    options.options_sandbox.sandbox = sandbox;
    agent_ = Agent::files(temp_.chemin().string(), std::move(options));
    return *agent_;
  }

  fs::path ws() const { return agent_->workspace(); }

  // Both standard streams as a redirected output would get them, the child's included.
  Sorties lancer(std::string_view ligne, bool plain = true) {
    // Both captures must be in place before run, so that a child process inherits the redirected
    // descriptors.
    CaptureSortie sortie(CaptureSortie::Vers::fichier, STDOUT_FILENO);
    CaptureSortie erreurs(CaptureSortie::Vers::fichier, STDERR_FILENO);
    // Refused and failing lines must return true as well: the outcome is read from the streams,
    // not from this result.
    EXPECT_TRUE(run(ligne, *agent_, plain));
    return {sortie.texte(), erreurs.texte()};
  }

  tests::DossierTemporaire temp_;
  fs::path avant_ = fs::current_path();
  std::unique_ptr<Agent> agent_;
};

TEST_F(Shell, AliasLlListeEtNeDeveloppePasLesJokers) {
  agent();
  tests::ecrire(ws() / "src" / "visible.txt");
  tests::ecrire(ws() / "src" / ".cache");
  tests::ecrire(ws() / "a.txt");

  const auto ll = lancer("ll src");
  EXPECT_NE(ll.sortie.find("visible.txt"), std::string::npos) << ll.sortie;
  EXPECT_NE(ll.sortie.find(".cache"), std::string::npos) << ll.sortie;
  EXPECT_EQ(ll.erreurs, "");

  // The alias turns this into ls -la '*.txt', so ls looks for a file with that literal name and
  // complains on stderr although a.txt exists.
  const auto joker = lancer("ll *.txt");
  EXPECT_EQ(joker.sortie.find("a.txt"), std::string::npos) << joker.sortie;
  EXPECT_NE(joker.erreurs.find("*.txt"), std::string::npos) << joker.erreurs;
  // Without the alias the line is the user's own shell text, wildcards included.
  EXPECT_NE(lancer("ls *.txt").sortie.find("a.txt"), std::string::npos);
}

TEST_F(Shell, CdDeplaceLeWorkspaceEtOublieLaConversation) {
  const tests::FixtureOllama serveur(support::Json::array({{{"texte", "salut"}}}));
  Agent& a = agent(false, false, serveur.hote());
  const fs::path racine = ws();
  fs::create_directories(racine / "sous dossier");
  // HOME is the subfolder, not the root, so the bare cd at the end has to move to be seen working.
  tests::VariableTemporaire home("HOME", (racine / "sous dossier").string());
  ASSERT_EQ(a.ask("bonjour"), "salut");

  EXPECT_EQ(lancer("cd 'sous dossier' mot-ignoré").sortie, (racine / "sous dossier").string() + "\n");
  EXPECT_EQ(a.workspace(), racine / "sous dossier");
  EXPECT_EQ(fs::current_path(), racine / "sous dossier");
  // The question asked above gave the conversation something to lose; a single entry is left after
  // the cd.
  EXPECT_EQ(a.historique().size(), 1u);

  EXPECT_EQ(lancer("cs ..").sortie, racine.string() + "\n");
  EXPECT_EQ(fs::current_path(), racine);
  EXPECT_EQ(lancer("cd").sortie, (racine / "sous dossier").string() + "\n");
  EXPECT_EQ(a.workspace(), racine / "sous dossier");
}

TEST_F(Shell, CdRefuse) {
  Agent& a = agent();
  tests::ecrire(ws() / "fichier.txt");
  const fs::path depart = ws();
  const fs::path ici = fs::current_path();
  // Messages show the path with its quotes removed. The explicit length 8 keeps the null character
  // and the "/.." behind it; built from a plain literal, the string would stop at "cd .", which is
  // a valid move.
  const std::pair<std::string, std::string> cas[] = {
      {"cd absent", "cd: pas un répertoire: absent\n"},
      {"cd fichier.txt", "cd: pas un répertoire: fichier.txt\n"},
      {"cd './ab sent'", "cd: pas un répertoire: ./ab sent\n"},
      {"cd " + std::string(100000, 'c'), "cd: pas un répertoire: " + std::string(100000, 'c') + "\n"},
      {std::string("cd .\0/..", 8), "cd: caractère nul dans le chemin\n"},
  };
  for (const auto& [ligne, erreur] : cas) {
    const auto sorties = lancer(ligne);
    EXPECT_EQ(sorties.erreurs, erreur) << ligne.substr(0, 40);
    EXPECT_EQ(sorties.sortie, "") << ligne.substr(0, 40);
    EXPECT_EQ(a.workspace(), depart);
    EXPECT_EQ(fs::current_path(), ici);
  }
}

// Detection accepts verbs in any case, but the text is passed on unchanged, so the system shell
// looks for a command named LS and "CD .." moves nothing.
TEST_F(Shell, VerbeEnCapitalesPasseAuShellDuSysteme) {
  Agent& a = agent();
  const fs::path depart = ws();
  for (const char* ligne : {"LS", "CD .."}) {
    const auto sorties = lancer(ligne);
    EXPECT_NE(sorties.erreurs.find(std::string(ligne).substr(0, 2)), std::string::npos) << sorties.erreurs;
    EXPECT_NE(sorties.erreurs.find("not found"), std::string::npos) << sorties.erreurs;
    EXPECT_EQ(a.workspace(), depart) << ligne;
  }
}

// Read-only mode refuses every line meant for the system shell, even a harmless ls, and "CD .."
// too because capitals keep it from being the built-in cd. The missing f shows that the
// redirection never ran.
TEST_F(Shell, LectureSeule) {
  agent(true);
  for (const char* ligne : {"ls", "LS", "ll", "echo x > f", "CD ..", "rm -rf ."}) {
    const auto sorties = lancer(ligne);
    EXPECT_EQ(sorties.erreurs, std::string(reglages::ERREUR_SHELL_LECTURE_SEULE) + "\n") << ligne;
    EXPECT_EQ(sorties.sortie, "") << ligne;
  }
  EXPECT_FALSE(fs::exists(ws() / "f"));

  const std::pair<std::string, std::string> acceptes[] = {
      {"pwd", ws().string() + "\n"},
      {"history", std::string(AUCUN_HISTORIQUE) + "\n"},
      {"help", std::string(AIDE_SHELL) + "\n"},
      {"cs .", ws().string() + "\n"},
      {"cd", ws().string() + "\n"},
      {"cls", "Velquin — modele-essai (local · lecture seule)\nworkspace: " + ws().string() + "\n"},
  };
  // With HOME on the workspace, the bare cd stays where it is and the cls after it still shows the
  // path computed when the table was built.
  tests::VariableTemporaire home("HOME", ws().string());
  for (const auto& [ligne, debut] : acceptes) {
    const auto sorties = lancer(ligne);
    EXPECT_EQ(sorties.erreurs, "") << ligne;
    EXPECT_NE(sorties.sortie.find(debut), std::string::npos) << ligne << "\n" << sorties.sortie;
  }
}

TEST_F(Shell, CommandeLanceeDansLeWorkspaceSurLeTerminal) {
  agent(false, false);
  tests::VariableTemporaire locale("LC_ALL", "fr_FR.UTF-8");
  // The parent's French locale must not reach the child, which sees C.UTF-8. pwd -P prints the
  // physical path, so the workspace itself must hold no symbolic link.
  const auto sorties = lancer(R"sh(printf '%s|%s|' "$LC_ALL" "$(pwd -P)"; echo contenu > cree.txt)sh");
  EXPECT_EQ(sorties.sortie, "C.UTF-8|" + ws().string() + "|");
  EXPECT_EQ(tests::lire(ws() / "cree.txt"), "contenu\n");
  // Neither the exit code nor anything else is added to what the command printed.
  EXPECT_EQ(lancer("echo fin; exit 3").sortie, "fin\n");
  // At 100,005 bytes the line stays under the 131,072 that Linux allows for one argument string.
  EXPECT_EQ(lancer("echo " + std::string(100000, 'a')).sortie, std::string(100000, 'a') + "\n");
}

TEST_F(Shell, CommandeConfineeParVelquinSandbox) {
  if (!support::chercher_programme("bwrap")) GTEST_SKIP() << "bwrap absent";
  tests::VariableTemporaire sandbox("VELQUIN_SANDBOX", "1");
  tests::VariableTemporaire backend("VELQUIN_SANDBOX_BACKEND", std::nullopt);
  // nullopt lets VELQUIN_SANDBOX decide, so the variables are set before the agent is built.
  agent(false, std::nullopt);
  // The fallback echo turns the failed write outside the workspace into text on stdout.
  const auto sorties = lancer("pwd; touch dedans; touch /usr/velquin-dehors 2>/dev/null || echo refusé");
  EXPECT_EQ(sorties.sortie, ws().string() + "\nrefusé\n");
  EXPECT_TRUE(fs::exists(ws() / "dedans"));
  EXPECT_FALSE(fs::exists("/usr/velquin-dehors"));
}

TEST_F(Shell, SandboxForceeSansBackend) {
  agent(false, true);
  tests::VariableTemporaire backend("VELQUIN_SANDBOX_BACKEND", std::nullopt);
  // PATH is narrowed after the agent is built, so the backend has to be searched for when the line
  // runs. Finding none must end in an error, not in an unconfined run.
  tests::VariableTemporaire path("PATH", temp_.chemin().string());
  const auto sorties = lancer("touch cree");
  EXPECT_TRUE(sorties.erreurs.starts_with("sandbox demandé mais aucun backend disponible"))
      << sorties.erreurs;
  EXPECT_FALSE(fs::exists(ws() / "cree"));
}

TEST_F(Shell, LignesQuiNAboutissentPas) {
  agent();
  // 100,001 apostrophes make 50,000 empty pairs and one quote left open, hence the same error as
  // the short case. A blank line is no error and prints nothing.
  const std::pair<std::string, std::string> cas[] = {
      {"echo 'abc", std::string(support::ERREUR_GUILLEMET) + "\n"},
      {std::string(100001, '\''), std::string(support::ERREUR_GUILLEMET) + "\n"},
      {std::string("echo a\0b", 8), "caractère nul dans un argument: Invalid argument\n"},
      {"   ", ""},
  };
  for (const auto& [ligne, erreur] : cas) {
    const auto sorties = lancer(ligne);
    EXPECT_EQ(sorties.erreurs, erreur) << ligne.substr(0, 40);
    EXPECT_EQ(sorties.sortie, "") << ligne.substr(0, 40);
  }
}

TEST_F(Shell, CouleursSurUnTerminal) {
  agent();
  const fs::path depart = ws();
  fs::create_directories(depart / "sous");
  // A NO_COLOR inherited from the caller's environment would remove the sequences expected below.
  tests::VariableTemporaire sans("NO_COLOR", std::nullopt);
  using console::C;
  CaptureSortie sortie(CaptureSortie::Vers::terminal, STDOUT_FILENO);
  // stderr is a file here, yet its message is still expected in red: colour does not depend on
  // stderr being a terminal.
  CaptureSortie erreurs(CaptureSortie::Vers::fichier, STDERR_FILENO);
  run("cd absent", *agent_);
  run("cd sous", *agent_);
  run("history", *agent_);
  EXPECT_EQ(erreurs.texte(),
            std::string(C::RED) + "cd: pas un répertoire: absent" + std::string(C::RESET) + "\n");
  EXPECT_EQ(sortie.texte(), std::string(C::DIM) + "  workspace → " + (depart / "sous").string() +
                                std::string(C::RESET) + "\n" + std::string(C::INK) +
                                std::string(AUCUN_HISTORIQUE) + std::string(C::RESET) + "\n");
}

// The full-screen application is stood in for by a recorder of its journal.
class ShellEcran : public Shell {
 protected:
  // ecran_ is declared further down, but its initializer has run before this body. The destructor
  // unplugs it so that later tests write to the streams again.
  ShellEcran() { console::brancher_ecran(ecran_); }
  ~ShellEcran() override { console::brancher_ecran(nullptr); }
  std::shared_ptr<tests::EcranEnregistreur> ecran_ = std::make_shared<tests::EcranEnregistreur>();
};

TEST_F(ShellEcran, SortieCaptureeDansLeJournal) {
  agent();
  struct Cas {
    std::string ligne;
    bool plain;
    std::vector<std::string> journal;
  };
  // Trailing newlines are dropped, output made only of blanks gives no entry, and the invalid byte
  // \377 becomes U+FFFD. A non-zero exit or a signal adds a last entry, without the "  · " prefix
  // when plain is true.
  const Cas cas[] = {
      {"cat absent.txt", false, {"ecrire cat: absent.txt: No such file or directory", "ecrire   · code 1"}},
      {"exit 2", true, {"ecrire code 2"}},
      {"printf 'a\\n\\n\\n'", false, {"ecrire a"}},
      {"printf '\\n\\n'; echo '  ' >&2", false, {}},
      {"printf 'x\\377y'", false, {"ecrire x\xEF\xBF\xBDy"}},
      {"kill -9 $$", false, {"ecrire   · interrompu"}},
      {"kill -9 $$", true, {"ecrire interrompu"}},
      // The child's input is empty: a program that reads it ends at once.
      {"cat", false, {}},
      {"pwd", false, {"ecrire " + ws().string()}},
      {"cls", false, {"reafficher modele-essai " + ws().string() + " local"}},
  };
  // The recorder keeps every call since the start, so each line is compared from this offset: the
  // first adds two entries, and the second is read from index 2.
  std::size_t deja = 0;
  for (const auto& [ligne, plain, journal] : cas) {
    const auto sorties = lancer(ligne, plain);
    EXPECT_EQ(sorties.sortie + sorties.erreurs, "") << ligne;
    const auto appels = ecran_->appels();
    EXPECT_EQ(std::vector<std::string>(appels.begin() + static_cast<long>(deja), appels.end()), journal)
        << ligne;
    deja = appels.size();
  }
}

// Run as root, the folder would open all the same: the cd then runs in a child that has dropped
// to an unprivileged user.
TEST_F(Shell, CdDansUnDossierIllisible) {
  agent();
  const fs::path depart = ws();
  fs::create_directories(ws() / "bloque");
  // The unprivileged user must be able to cross the workspace, so that the refusal comes from
  // bloque itself.
  fs::permissions(ws(), fs::perms(0755));
  fs::permissions(ws() / "bloque", fs::perms::none);
  // The child's exit code tells the cases apart: 3 if the user could not be changed, 4 if the
  // workspace moved, 0 if it stayed. _Exit skips the destructors, leaving the fixture's cleanup to
  // the parent.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && ::setuid(65534) != 0) std::_Exit(3);
        run("cd bloque", *agent_, true);
        std::_Exit(agent_->workspace() == depart ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "cd: .*bloque: Permission denied");
  // Reading is restored so that a recursive removal can open the folder.
  fs::permissions(ws() / "bloque", fs::perms(0755));
}

}  // namespace
}  // namespace velquin::cli::shell
