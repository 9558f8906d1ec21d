#include "velquin/cli/saisie.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "commun/aides_tests.hpp"
#include "commun/tmux_tests.hpp"
#include "serveurs/fixture_ollama.hpp"
#include "velquin/support/processus.hpp"

namespace velquin::cli {
namespace {

// The line loop runs where the full-screen application does not: on a terminal without colours.
// The palette of the interactive loop, typed into a real terminal: the command menu with its icons
// and descriptions, Tab, mentions, folders only after cd, the flags of ls, the history on Up, a request
// answered by the model, Ctrl-D to leave.
TEST(SaisieTerminal, PaletteDansTmux) {
  if (!support::chercher_programme("tmux")) GTEST_SKIP() << "tmux absent";
  velquin::tests::FixtureOllama serveur(support::Json::array({{{"texte", "Bonjour à toi."}}}));
  const velquin::tests::DossierTemporaire dossier;
  const auto& ws = dossier.chemin();
  std::filesystem::create_directories(ws / "src/manuel");
  velquin::tests::ecrire(ws / "src/main.c");
  velquin::tests::ecrire(ws / "notes.txt");
  tests::FenetreTmux fenetre(
      {"env", "-u", "OLLAMA_MODEL", "-u", "VELQUIN_WORKSPACE", "NO_COLOR=1", "OLLAMA_HOST=" + serveur.hote(),
       "HOME=" + ws.string(), tests::binaire_velquin(), "-w", ws.string()},
      ws);
  const std::string invite = "[■] Velquin › " + ws.string() + " $";
  ASSERT_NE(fenetre.attendre(invite).find("naviguer"), std::string::npos) << fenetre.ecran();

  fenetre.texte("/h");
  std::string vu = fenetre.attendre("☰ /history");
  EXPECT_NE(vu.find("◈ /help"), std::string::npos) << vu;
  EXPECT_NE(vu.find("aide — Aide complète des commandes"), std::string::npos) << vu;
  fenetre.touches({"Tab"});
  vu = fenetre.attendre(invite + " /help");
  EXPECT_NE(vu.find(invite + " /help"), std::string::npos) << vu;

  const std::vector<std::pair<std::string, std::vector<std::string>>> lignes = {
      {"@src/ma", {"▸ @src/manuel/", "▸ @src/main.c", "dossier"}},
      {"cd ", {"📂 src/", "répertoire"}},
      {"ls -", {"⚙ -la", "format long"}},
  };
  for (const auto& [texte, montres] : lignes) {
    fenetre.touches({"C-u"});
    fenetre.texte(texte);
    vu = fenetre.attendre(montres.front());
    for (const auto& montre : montres) EXPECT_NE(vu.find(montre), std::string::npos) << texte << "\n" << vu;
    if (texte == "cd ") {
      EXPECT_EQ(vu.find("notes.txt"), std::string::npos) << vu;
    }
  }

  fenetre.touches({"C-u"});
  fenetre.texte("bonjour");
  fenetre.touches({"Enter"});
  vu = fenetre.attendre("Bonjour à toi.");
  EXPECT_NE(vu.find("Bonjour à toi."), std::string::npos) << vu;
  fenetre.touches({"Up"});
  // The line sent is on the screen already: the recalled one is a second copy below it.
  const std::string rappel = invite + " bonjour";
  vu = fenetre.attendre_que([&](const std::string& e) { return e.rfind(rappel) != e.find(rappel); });
  EXPECT_NE(vu.rfind(rappel), vu.find(rappel)) << vu;
  // After /path the prompt shows the new workspace, and paths complete from it.
  fenetre.touches({"C-u"});
  fenetre.texte("/path src");
  fenetre.touches({"Enter"});
  const std::string invite_src = "[■] Velquin › " + (ws / "src").string() + " $";
  fenetre.attendre(invite_src);
  fenetre.texte("cat ma");
  vu = fenetre.attendre("· main.c");
  EXPECT_NE(vu.find(invite_src + " cat ma"), std::string::npos) << vu;
  EXPECT_NE(vu.find("· main.c"), std::string::npos) << vu;
  fenetre.touches({"C-u", "C-d"});
  vu = fenetre.attendre("À bientôt.");
  EXPECT_NE(vu.find("À bientôt."), std::string::npos) << vu;
  ASSERT_EQ(serveur.nb_requetes(), 1u);
}

// A cloned repository names a file so that the shell would run part of its name: completed with Tab
// and sent, the line names the file and runs nothing else.
TEST(SaisieTerminal, NomHostileCompleteSansRienLancer) {
  if (!support::chercher_programme("tmux")) GTEST_SKIP() << "tmux absent";
  velquin::tests::FixtureOllama serveur;
  const velquin::tests::DossierTemporaire dossier;
  const auto& ws = dossier.chemin();
  velquin::tests::ecrire(ws / "rapport$(touch PWNED).txt", "contenu du rapport\n");
  tests::FenetreTmux fenetre(
      {"env", "-u", "OLLAMA_MODEL", "-u", "VELQUIN_WORKSPACE", "NO_COLOR=1", "OLLAMA_HOST=" + serveur.hote(),
       "HOME=" + ws.string(), tests::binaire_velquin(), "-w", ws.string()},
      ws);
  const std::string invite = "[■] Velquin › " + ws.string() + " $";
  fenetre.attendre(invite);
  fenetre.texte("cat rap");
  fenetre.attendre("· rapport$(touch PWNED).txt");
  fenetre.touches({"Tab"});
  std::string vu = fenetre.attendre(invite + " cat 'rapport$(touch PWNED).txt'");
  EXPECT_NE(vu.find(invite + " cat 'rapport$(touch PWNED).txt'"), std::string::npos) << vu;
  fenetre.touches({"Enter"});
  vu = fenetre.attendre("contenu du rapport");
  EXPECT_NE(vu.find("contenu du rapport"), std::string::npos) << vu;
  EXPECT_FALSE(std::filesystem::exists(ws / "PWNED"));
  EXPECT_EQ(serveur.nb_requetes(), 0u);
}

// A server that takes connections and never answers: the model listing waits for its time limit.
class ServeurMuet {
 public:
  ServeurMuet() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t taille = sizeof adresse;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&adresse), taille) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&adresse), &taille) != 0)
      throw std::runtime_error("serveur muet");
    port_ = ntohs(adresse.sin_port);
  }
  ~ServeurMuet() { ::close(fd_); }
  std::string hote() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  int port_ = 0;
};

// A "/model" menu waits for a server that never answers: the keys typed meanwhile wait in the
// terminal and all reach the line once the listing gives up.
TEST(SaisieTerminal, ListeDeModelesLenteNePerdAucuneTouche) {
  if (!support::chercher_programme("tmux")) GTEST_SKIP() << "tmux absent";
  const ServeurMuet serveur;
  const velquin::tests::DossierTemporaire dossier;
  const auto& ws = dossier.chemin();
  tests::FenetreTmux fenetre({"env", "-u", "OLLAMA_MODEL", "NO_COLOR=1", "OLLAMA_HOST=" + serveur.hote(),
                              "HOME=" + ws.string(), tests::binaire_velquin(), "-w", ws.string()},
                             ws);
  const std::string invite = "[■] Velquin › " + ws.string() + " $";
  ASSERT_NE(fenetre.attendre(invite).find("naviguer"), std::string::npos) << fenetre.ecran();
  fenetre.texte("/model ");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  fenetre.texte("lis");
  fenetre.touches({"BSpace"});
  fenetre.texte("st");
  fenetre.touches({"Enter"});
  const std::string vu = fenetre.attendre(invite + " /model list", 25);
  EXPECT_NE(vu.find(invite + " /model list"), std::string::npos) << vu;
  EXPECT_EQ(vu.find("/model lst"), std::string::npos) << vu;
}

// velquin at the palette in a pseudo-terminal, left by a key or killed by a signal: the terminal
// gets its line mode back and bracketed paste is turned off, whatever the way out.
TEST(SaisieTerminal, TerminalRenduSurToutesLesSorties) {
  const velquin::tests::DossierTemporaire dossier;
  for (const auto& c : velquin::tests::facons_de_quitter()) {
    const auto fin = velquin::tests::quitter_un_terminal(
        {tests::binaire_velquin(), "-w", dossier.chemin().string()},
        {{"OLLAMA_HOST", "http://127.0.0.1:9"}, {"HOME", dossier.chemin().string()}, {"NO_COLOR", "1"}}, {},
        "naviguer", c);
    ASSERT_TRUE(fin.pret) << c.nom << fin.sortie;
    EXPECT_TRUE(fin.brut_pendant) << c.nom;
    EXPECT_TRUE(fin.fini) << c.nom << " : velquin ne s'est pas arrêté";
    EXPECT_TRUE(fin.ligne_apres) << c.nom;
    const std::string& sortie = fin.sortie;
    const std::size_t coupe = sortie.rfind("\x1b[?2004l");
    ASSERT_NE(coupe, std::string::npos) << c.nom << sortie;
    EXPECT_GT(coupe, sortie.rfind("\x1b[?2004h")) << c.nom << sortie;
    if (c.signal != 0) {
      EXPECT_TRUE(WIFSIGNALED(fin.etat) || (WIFEXITED(fin.etat) && WEXITSTATUS(fin.etat) != 0)) << c.nom;
    } else {
      EXPECT_TRUE(WIFEXITED(fin.etat) && WEXITSTATUS(fin.etat) == 0) << c.nom << sortie;
    }
  }
}

}  // namespace
}  // namespace velquin::cli
