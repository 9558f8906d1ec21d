// The full-screen application: its image read cell by cell through a terminal emulator, the mouse
// and the clipboard, and, on a pseudo-terminal, the life of a line on the work thread (interruption,
// a line typed meanwhile, Ctrl-C, Ctrl-D, the in-screen confirmation, a shell verb killed with its
// background children) and the terminal given back.
#include "velquin/cli/ecran/ecran.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "commun/aides_tests.hpp"
#include "velquin/cli/console/couleurs.hpp"
#include "velquin/cli/console/presse_papiers.hpp"
#include "velquin/cli/shell/execution.hpp"
#include "velquin/cli/terminal/ecran_virtuel.hpp"
#include "velquin/cli/terminal/rendu.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::ecran {
namespace {

using namespace std::chrono_literals;
using terminal::Evenement;
using terminal::Souris;
using terminal::Touche;
using terminal::tests::EcranVirtuel;
using velquin::tests::DossierTemporaire;
using velquin::tests::VariableTemporaire;

// The whole help bar, two literals joined by the compiler; it is compared in full on a screen of
// 130 columns, wide enough to hold it.
const std::string AIDE =
    "  [■] Velquin  │  @ fichier  ·  /  ·  Tab  ·  ↑↓ saisie  ·  PgUp lire  ·  Échap stop  ·  clic ▸ détail  "
    "·  clic copier code";

// Buttons use the terminal's mouse codes: 0 is a left press, 32 the same button held while moving,
// 64 a wheel notch up. Rows and columns count from 0 here, as in the emulator, whereas the raw
// reports typed on the pseudo-terminal count from 1.
Evenement souris(int bouton, int ligne, int colonne, bool relache = false) {
  return {Touche::souris, {}, false, Souris{bouton, ligne, colonne, relache}};
}

Evenement texte(std::string t) { return {Touche::texte, std::move(t), false, {}}; }
Evenement touche(Touche t) { return {t, {}, false, {}}; }

// The screen's image at a size, as a terminal shows it.
struct Vue {
  // The emulator takes rows before columns, the reverse of this constructor's own arguments and of
  // composer's.
  EcranVirtuel vt;
  ecran::Zones zones;
  Vue(ecran::Ecran& ecran, int colonnes, int lignes) : vt(lignes, colonnes) {
    const ecran::Image image = ecran.composer(colonnes, lignes);
    // A new renderer and a blank emulator serve each view, so the image never depends on an
    // earlier frame. A Vue is a snapshot: after an event the test must build another to see the
    // effect.
    terminal::Rendu rendu(terminal::ModeCouleur::vraie);
    vt.ecrire(rendu.dessiner(image.grille, image.curseur));
    zones = image.zones;
  }
  // The first row showing `texte`, or -1.
  int rangee(const std::string& texte, int lignes) const {
    // The search runs from the top, which matters when a mark appears twice: the help text has a ▸
    // of its own on the last row, but a tool line higher up is met first.
    for (int ligne = 0; ligne < lignes; ++ligne)
      if (vt.ligne(ligne).find(texte) != std::string::npos) return ligne;
    return -1;
  }
};

TEST(EcranDisposition, JournalCourtEnBasAuDessusDeLaRegle) {
  // No descriptors are given: composer receives the size as arguments and events are handed over
  // by direct calls, so these tests need no terminal.
  ecran::Ecran ecran(-1, -1);
  ecran.ecrire("un\ndeux");
  const Vue vue(ecran, 130, 30);
  EXPECT_EQ(vue.vt.ligne(29), AIDE);
  EXPECT_EQ(vue.vt.ligne(28), "  [■] Velquin ›  $");
  std::string regle;
  for (int i = 0; i < 130; ++i) regle += "─";
  EXPECT_EQ(vue.vt.ligne(27), regle);
  EXPECT_EQ(vue.vt.ligne(26), "deux");
  EXPECT_EQ(vue.vt.ligne(25), "un");
  // On 30 rows, the help bar, prompt and rule take 29, 28 and 27, and the two lines sit on 26 and
  // 25. The journal area from row 11 to 24 must stay blank, since a short journal is pushed to the
  // bottom.
  for (int ligne = vue.zones.journal; ligne < 25; ++ligne) EXPECT_EQ(vue.vt.ligne(ligne), "") << ligne;
  EXPECT_EQ(vue.zones.journal, 11) << "the banner takes 11 rows on a terminal of 30";
}

TEST(EcranDisposition, CheminLongCoupeParLaFin) {
  const std::string chemin = "/tres/long/chemin/vers/le/projet";
  // The limit is max(8, 50 - 40) = 10 characters: the ellipsis and the last nine, "le/projet". At
  // width 100 the limit is 60, so the 32 characters of the path are kept whole.
  const auto fragments = ecran::invite_ecran(chemin, 50);
  std::string vu;
  for (const auto& f : fragments) vu += f.texte;
  EXPECT_EQ(vu, "  [■] Velquin › …le/projet $ ") << "max(8, 50 - 40) characters, the ellipsis one of them";
  vu.clear();
  for (const auto& f : ecran::invite_ecran(chemin, 100)) vu += f.texte;
  EXPECT_EQ(vu, "  [■] Velquin › " + chemin + " $ ");
}

TEST(EcranDisposition, MoletteSurLeBandeauEtBarreDeRetour) {
  ecran::Ecran ecran(-1, -1);
  for (int i = 1; i <= 95; ++i) ecran.ecrire("ligne " + std::to_string(i));
  const int lignes = 44;
  Vue vue(ecran, 80, lignes);
  EXPECT_EQ(vue.vt.ligne(lignes - 4), "ligne 95");
  for (int cran = 0; cran < 18; ++cran) ecran.touche(souris(64, 0, 5));
  vue = Vue(ecran, 80, lignes);
  EXPECT_EQ(vue.vt.ligne(vue.zones.journal), "ligne 12");
  ASSERT_EQ(vue.zones.retour, lignes - 4);
  EXPECT_EQ(vue.vt.ligne(vue.zones.retour), "  ↓ 12–40 / 95   ·   PgDn ou molette pour revenir en bas");
  ecran.touche(souris(64, lignes - 1, 3));  // on the help bar
  vue = Vue(ecran, 80, lignes);
  EXPECT_EQ(vue.vt.ligne(vue.zones.retour), "  ↓ 9–37 / 95   ·   PgDn ou molette pour revenir en bas");
  // A press alone is enough here, with no release, unlike the tool lines and code blocks, which
  // the tests click with both.
  ecran.touche(souris(0, vue.zones.retour, 4));
  vue = Vue(ecran, 80, lignes);
  EXPECT_EQ(vue.zones.retour, -1) << "a press on the bar goes back to the end";
  EXPECT_EQ(vue.vt.ligne(lignes - 4), "ligne 95");
  ecran.touche(touche(Touche::page_haut));
  vue = Vue(ecran, 80, lignes);
  EXPECT_NE(vue.zones.retour, -1);
  ecran.touche(touche(Touche::page_bas));
  ecran.touche(touche(Touche::page_bas));
  vue = Vue(ecran, 80, lignes);
  EXPECT_EQ(vue.zones.retour, -1) << "Page Down to the end hides the bar";
}

TEST(EcranDisposition, RedimensionReenveloppeEtSuitLaFin) {
  ecran::Ecran ecran(-1, -1);
  // Text wraps one column short of the screen. At 100 columns the 150 letters make rows of 99 and
  // 51; at 60 they make 59, 59 and 32, so "fin" stays on row 26 while the long line starts one row
  // higher.
  ecran.ecrire(std::string(150, 'a') + "\nfin");
  Vue vue(ecran, 100, 30);
  EXPECT_EQ(vue.vt.ligne(26), "fin");
  EXPECT_EQ(vue.vt.ligne(24), std::string(99, 'a'));
  vue = Vue(ecran, 60, 30);
  EXPECT_EQ(vue.vt.ligne(26), "fin");
  EXPECT_EQ(vue.vt.ligne(25), std::string(32, 'a'));
  EXPECT_EQ(vue.vt.ligne(23), std::string(59, 'a'));
}

struct EcranSouris : testing::Test {
  // Must stay declared before path, whose initialiser reads its folder name.
  DossierTemporaire vide;
  // PATH holds this empty folder alone, so no clipboard program of the machine can be found and a
  // copy has to go out as a terminal sequence, which sortie_en_attente shows.
  VariableTemporaire path{"PATH", vide.chemin().string()};
  ecran::Ecran ecran{-1, -1};
  const support::Json args = {{"path", "a.txt"}};

  void SetUp() override {
    ecran.outil_debut("read", args);
    ecran.outil_fin("read", support::Json(R"({"ok": true})"));
    ecran.ajouter_reponse("Voici :\n\n```\nprint(1)\nprint(2)\n```");
  }
  // A press and a release on the same cell. Both are needed because a press may also begin a drag,
  // which must not toggle the line under it.
  void cliquer(int ligne, int colonne = 4) {
    ecran.touche(souris(0, ligne, colonne));
    ecran.touche(souris(0, ligne, colonne, true));
  }
};

TEST_F(EcranSouris, ClicSurUnOutilDeplieEtReplie) {
  Vue vue(ecran, 100, 40);
  const int debut = vue.rangee("▸", 40);
  ASSERT_GE(debut, 0);
  // The start line is clicked, yet the detail is expected below the end line, hence more than one
  // row under the ▾.
  cliquer(debut);
  vue = Vue(ecran, 100, 40);
  EXPECT_EQ(ecran.statut_texte(), "  · Détail ouvert — recliquer pour fermer");
  EXPECT_GE(vue.rangee("· Détail ouvert — recliquer pour fermer", 40), 0);
  const int ouvert = vue.rangee("▾", 40);
  ASSERT_GE(ouvert, 0);
  EXPECT_GT(vue.rangee("Demande", 40), ouvert + 1) << "the detail goes under the end line";
  cliquer(vue.rangee("Demande", 40));
  vue = Vue(ecran, 100, 40);
  EXPECT_EQ(ecran.statut_texte(), "  · Détail fermé");
  EXPECT_EQ(vue.rangee("Demande", 40), -1);
  // Toggling an entry must not touch the clipboard.
  EXPECT_EQ(ecran.sortie_en_attente(), "");
}

TEST_F(EcranSouris, ClicSurUnBlocDeCodeLeCopieSansProgramme) {
  Vue vue(ecran, 100, 40);
  const int code = vue.rangee("print(2)", 40);
  ASSERT_GE(code, 0);
  // The click is on the second line of code, but the block is copied whole, both lines joined by a
  // newline and without the fences.
  cliquer(code, 8);
  EXPECT_EQ(ecran.sortie_en_attente(), console::sequence_presse_papiers("print(1)\nprint(2)"));
  // OSC 52 asks the terminal itself to set the clipboard: the letter c selects it, the text
  // follows in base64, and ESC with a backslash ends the sequence.
  EXPECT_EQ(console::sequence_presse_papiers("print(1)\nprint(2)"),
            "\x1b]52;c;cHJpbnQoMSkKcHJpbnQoMik=\x1b\\");
  EXPECT_EQ(ecran.statut_texte(), "  · code copié");
  // A drag over two lines copies their plain text, and stays highlighted; the click on a tool line
  // that starts it unfolds nothing.
  const int outil = vue.rangee("▸", 40);
  ASSERT_GE(outil, 0);
  ecran.touche(souris(0, outil, 4));
  ecran.touche(souris(32, outil + 1, 10));
  ecran.touche(souris(0, outil + 1, 10, true));
  const std::string premiere = vue.vt.ligne(outil);
  // The selection starts at column 4 of the first row and stops before column 10 of the next: the
  // first row loses its first 4 characters and the second gives its first 10. Counting is in
  // characters, not bytes, because the tool lines hold marks outside ASCII.
  const std::string attendu = support::derniers(premiere, support::nb_caracteres(premiere) - 4) + "\n" +
                              support::premiers(vue.vt.ligne(outil + 1), 10);
  // The pending output is compared whole, so nothing of the earlier code copy may remain in it.
  EXPECT_EQ(ecran.sortie_en_attente(), console::sequence_presse_papiers(attendu));
  vue = Vue(ecran, 100, 40);
  EXPECT_EQ(EcranVirtuel::texte_couleur(vue.vt.fond(outil, 5)), "255,107,26");
  EXPECT_EQ(vue.rangee("▾", 40), -1);
}

TEST_F(EcranSouris, ProgrammeDePressePapiersRecoitLeTexte) {
  const auto recu = vide.chemin() / "recu";
  velquin::tests::ecrire(vide.chemin() / "xclip", "#!/bin/sh\n/bin/cat > '" + recu.string() + "'\n");
  // Without the execute permission the script could not be run as a program.
  std::filesystem::permissions(vide.chemin() / "xclip", std::filesystem::perms::owner_all);
  ASSERT_EQ(console::programmes_presse_papiers(),
            (std::vector<std::vector<std::string>>{{"xclip", "-selection", "clipboard"}}));
  console::donner_aux_programmes("texte copié");
  // The file is read at once, with no wait, so donner_aux_programmes has to return after the
  // program has taken and written the text.
  EXPECT_EQ(velquin::tests::lire(recu), "texte copié");
}

TEST(EcranSaisie, RapportsDeSourisFuitesRetires) {
  // Reports are removed with or without their leading escape, in the numbered form and in the
  // older form of ESC [ M and three bytes. Stray cursor keys go too, but a "[<" that no numbers
  // follow is ordinary text and must be kept.
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"ab\x1b[<64;10;5Mcd", "abcd"},    {"ab[<0;3;4mcd[<32;1;1M", "abcd"},        {"x\x1b[M !!y", "xy"},
      {"\x1b[Aliste\x1b[1;5C", "liste"}, {"[<pas un rapport", "[<pas un rapport"},
  };
  for (const auto& [fuite, propre] : cas) EXPECT_EQ(ecran::sans_rapports_souris(fuite), propre) << fuite;
  ecran::Ecran ecran(-1, -1);
  ecran.touche(texte("ls"));
  // Here the report arrives as typed text, as when its escape byte was read apart from the rest;
  // the input must still be "ls" alone.
  ecran.touche(texte("[<65;12;3M"));
  const Vue vue(ecran, 100, 30);
  EXPECT_EQ(vue.vt.ligne(28), "  [■] Velquin ›  $ ls");
}

// A session on a fresh workspace for the screen's line handler.
struct Poste {
  // The temporary folder comes before the HOME variable that points to it, as members are
  // initialised in declaration order.
  DossierTemporaire maison;
  VariableTemporaire home{"HOME", maison.chemin().string()};
  VariableTemporaire mode{"VELQUIN_RUN_MODE", std::nullopt};
  DossierTemporaire dossier;
  std::unique_ptr<agent::Agent> agent;
  std::unique_ptr<commandes::Session> session;
  Poste() {
    agent::OptionsAgent options;
    options.model = "m";
    options.host = "http://127.0.0.1:9";
    // Unconfined, so that the pids a command writes are this machine's.
    options.options_sandbox.sandbox = false;
    agent = agent::Agent::files(dossier.chemin().string(), std::move(options));
    // The session is built from *agent, so the agent must exist first; since it is also declared
    // first, it is destroyed after the session.
    session = std::make_unique<commandes::Session>(
        commandes::Session{.agent = *agent, .ollama_host = "", .sandbox_backend = ""});
  }
};

// The screen running on a pseudo-terminal: the test types on its keyboard and reads what a terminal
// would show.
class EcranPty {
 public:
  static constexpr int LIGNES = 40;
  static constexpr int COLONNES = 100;

  EcranPty() : vt_(LIGNES, COLONNES) {
    // The fields are rows, columns, then two pixel sizes left at 0.
    winsize taille{LIGNES, COLONNES, 0, 0};
    if (::openpty(&maitre_, &esclave_, nullptr, nullptr, &taille) != 0) throw std::runtime_error("openpty");
    // The screen reads and writes the slave side, while the test holds the master side, where it
    // types and reads.
    ecran_ = std::make_shared<ecran::Ecran>(esclave_, esclave_);
  }
  ~EcranPty() {
    // The order matters. A handler waiting on liberer is let go first, or joining the screen's
    // thread could wait on it. The reader keeps draining output until that thread has ended, since
    // a full pseudo-terminal would block its writes. The descriptors are closed once neither
    // thread can use them.
    liberer.store(true);
    if (app_.joinable()) {
      if (!fini_.load()) ecran_->quitter();
      app_.join();
    }
    arret_.store(true);
    if (lecteur_.joinable()) lecteur_.join();
    ::close(esclave_);
    ::close(maitre_);
  }
  EcranPty(const EcranPty&) = delete;
  EcranPty& operator=(const EcranPty&) = delete;

  void lancer(ecran::GestionnaireLigne tour) {
    // The reader starts before the screen so that its first bytes are drained from the outset.
    lecteur_ = std::thread([this] { lire(); });
    app_ = std::thread([this, tour = std::move(tour)] {
      ecran::Ecran::lancer(ecran_, *poste_.session, "modele-test", tour);
      fini_.store(true);
    });
    // Waiting for the help bar makes sure a first frame is drawn before the test types. The
    // assertion leaves this helper alone: the calling test goes on after a failure.
    ASSERT_TRUE(attendre("Échap stop")) << texte();
  }

  // Writing to the master side is what typing looks like to the screen. The "!" with the cast
  // drops the result of write without a compiler warning.
  void taper(std::string_view octets) const { (void)!::write(maitre_, octets.data(), octets.size()); }
  // Enter sends a carriage return, not a newline.
  void ligne(const std::string& t) const { taper(t + "\r"); }

  std::string texte() {
    // The reader thread changes the emulator at any time, so the image is copied under the lock.
    // Each row ends with a newline and without trailing blanks, which lets a test pin the end of a
    // row: "$ ac\n" does not match "$ acb".
    const std::lock_guard garde(verrou_);
    std::string tout;
    for (int ligne = 0; ligne < LIGNES; ++ligne) tout += vt_.ligne(ligne) + "\n";
    return tout;
  }
  // The bytes received since the start, escape sequences included, for what the final image cannot
  // show.
  std::string brut() {
    const std::lock_guard garde(verrou_);
    return brut_;
  }
  bool attendre(const std::string& attendu, std::chrono::seconds limite = 15s) {
    return attendre_que([&] { return texte().find(attendu) != std::string::npos; }, limite);
  }
  // The screen has returned and every byte it wrote has been read: two polls that found nothing after
  // the end, since the first may have started before it.
  bool attendre_fin(std::chrono::seconds limite = 15s) {
    if (!attendre_que([&] { return fini_.load(); }, limite)) return false;
    const int vus = attentes_vides_.load();
    return attendre_que([&] { return attentes_vides_.load() >= vus + 2; }, limite);
  }
  // Tests the condition every 20 ms and once more after the deadline, so a change during the last
  // pause still counts. It runs on the test's thread and on the work thread alike, so conditions
  // read atomics or data under a lock.
  template <typename F>
  static bool attendre_que(F condition, std::chrono::seconds limite = 15s) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
      if (condition()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return condition();
  }
  // Sets the size the screen will read; the emulator keeps its 40 rows and 100 columns. The signal
  // is raised by hand because the pseudo-terminal is not this process's controlling terminal, so
  // the kernel would not send it here.
  void redimensionner(int lignes, int colonnes) const {
    winsize taille{static_cast<unsigned short>(lignes), static_cast<unsigned short>(colonnes), 0, 0};
    ::ioctl(maitre_, TIOCSWINSZ, &taille);
    ::raise(SIGWINCH);
  }
  // True when the terminal is in line mode, as a shell leaves it; a full-screen program clears
  // ICANON to get each key at once. A failed tcgetattr also gives false.
  bool mode_ligne() const {
    termios mode{};
    return ::tcgetattr(esclave_, &mode) == 0 && (mode.c_lflag & ICANON) != 0;
  }

  ecran::Ecran& ecran() { return *ecran_; }
  Poste& poste() { return poste_; }
  // Raised by a test to let a waiting handler go on; the destructor raises it too, so a failed
  // assertion does not leave the handler waiting.
  std::atomic<bool> liberer{false};

 private:
  void lire() {
    char tampon[8192];
    while (!arret_.load()) {
      pollfd attente{maitre_, POLLIN, 0};
      // The 20 ms limit lets the loop notice arret_ when nothing comes. Each empty wait is
      // counted, and attendre_fin uses that count to know the output is drained.
      if (::poll(&attente, 1, 20) <= 0) {
        attentes_vides_.fetch_add(1);
        continue;
      }
      const ssize_t n = ::read(maitre_, tampon, sizeof tampon);
      if (n <= 0) continue;
      // Taken after the read, so a test never waits on the terminal to see the image. Both copies
      // change under one lock and stay in step.
      const std::lock_guard garde(verrou_);
      vt_.ecrire({tampon, static_cast<std::size_t>(n)});
      brut_.append(tampon, static_cast<std::size_t>(n));
    }
  }

  Poste poste_;
  int maitre_ = -1;
  int esclave_ = -1;
  std::shared_ptr<ecran::Ecran> ecran_;
  std::mutex verrou_;
  EcranVirtuel vt_;
  std::string brut_;
  std::atomic<bool> arret_{false};
  std::atomic<bool> fini_{false};
  std::atomic<int> attentes_vides_{0};
  std::thread lecteur_;
  std::thread app_;
};

// Every line the handler was given, in order.
struct LignesRecues {
  std::mutex verrou;
  std::vector<std::string> vues;
  // Called on the work thread while the test reads through copie, hence the lock and the copy.
  void noter(const std::string& ligne) {
    const std::lock_guard garde(verrou);
    vues.push_back(ligne);
  }
  std::vector<std::string> copie() {
    const std::lock_guard garde(verrou);
    return vues;
  }
};

TEST(EcranVie, QuitEnCapitalesFermeEtRendLeTerminal) {
  EcranPty pty;
  LignesRecues lignes;
  pty.lancer([&](const std::string& l) { lignes.noter(l); });
  EXPECT_FALSE(pty.mode_ligne());
  pty.ligne("QUIT");
  ASSERT_TRUE(pty.attendre_fin());
  // The word closes the screen whatever its case and must not reach the handler.
  EXPECT_TRUE(lignes.copie().empty());
  const std::string brut = pty.brut();
  // Entering switches to the alternate screen, then asks for button, drag and numbered mouse
  // reports.
  EXPECT_NE(brut.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(brut.find("\x1b[?1000h\x1b[?1002h\x1b[?1006h"), std::string::npos);
  EXPECT_EQ(brut.find("\x1b[?1003h"), std::string::npos) << "motion without a button is never asked for";
  // The very last bytes must undo it all: mouse reports off, alternate screen left, bracketed
  // paste off, colours reset and cursor shown. Checking the end of the stream proves that nothing
  // is drawn after the terminal is given back.
  EXPECT_TRUE(
      brut.ends_with("\x1b[?1000l\x1b[?1002l\x1b[?1006l\x1b[?1003l\x1b[?1049l\x1b[?2004l\x1b[0m\x1b[?25h"))
      << brut.substr(brut.size() > 80 ? brut.size() - 80 : 0);
  EXPECT_TRUE(pty.mode_ligne());
  EXPECT_EQ(console::ecran_actif(), nullptr);
}

// Both lines typed while the first runs: it is interrupted, and only the last one runs after it.
TEST(EcranVie, LigneTapeePendantUnTourLeRemplace) {
  EcranPty pty;
  LignesRecues lignes;
  std::atomic<bool> interruption_vue{false};
  pty.lancer([&](const std::string& l) {
    lignes.noter(l);
    if (l != "lent") return;
    // Holds the first turn open until both other lines are typed; whether an interruption was
    // asked for is read just after.
    EcranPty::attendre_que([&] { return pty.liberer.load(); });
    interruption_vue.store(pty.ecran().interruption_processus().demandee());
    console::afficher("interrompu");
  });
  pty.ligne("lent");
  ASSERT_TRUE(pty.attendre("› lent")) << pty.texte();
  pty.ligne("premier");
  pty.ligne("second");
  ASSERT_TRUE(EcranPty::attendre_que([&] { return pty.texte().find("$ second") == std::string::npos; }));
  // The handler is still held during this pause, so both lines are taken in while "lent" is the
  // running turn.
  std::this_thread::sleep_for(200ms);
  pty.liberer.store(true);
  ASSERT_TRUE(pty.attendre("› second")) << pty.texte();
  ASSERT_TRUE(EcranPty::attendre_que([&] { return lignes.copie().size() == 2; }));
  // "premier" is absent because "second" took its place in the wait: one line is kept, not a
  // queue.
  EXPECT_EQ(lignes.copie(), (std::vector<std::string>{"lent", "second"}));
  EXPECT_TRUE(interruption_vue.load());
  EXPECT_NE(pty.texte().find("interrompu"), std::string::npos);
}

TEST(EcranVie, CtrlCAuReposFermeEnTravailInterrompt) {
  {
    EcranPty pty;
    pty.lancer([](const std::string&) {});
    // With no work running, a single Ctrl-C closes. The inner block destroys this screen before
    // the next one is created.
    pty.taper("\x03");
    EXPECT_TRUE(pty.attendre_fin());
  }
  EcranPty pty;
  pty.lancer([&](const std::string&) { EcranPty::attendre_que([&] { return pty.liberer.load(); }); });
  pty.ligne("travail");
  ASSERT_TRUE(pty.attendre("› travail"));
  pty.taper("\x03");
  EXPECT_TRUE(pty.attendre("  · Ctrl-C encore pour quitter")) << pty.texte();
  EXPECT_TRUE(pty.ecran().interruption_processus().demandee());
  pty.taper("\x03");
  // The second Ctrl-C asks to close while the handler is still waiting, so the handler is let go
  // for the work thread to end.
  pty.liberer.store(true);
  EXPECT_TRUE(pty.attendre_fin());
}

TEST(EcranVie, CtrlDEffaceUnCaractereOuFerme) {
  EcranPty pty;
  pty.lancer([](const std::string&) {});
  // Two left arrows put the cursor between a and b, so Ctrl-D deletes the b and "ac" remains.
  pty.taper("abc\x1b[D\x1b[D\x04");
  EXPECT_TRUE(pty.attendre("$ ac\n")) << pty.texte();
  // Ctrl-E goes to the end of the line and Ctrl-U erases back to its start; Ctrl-D then finds an
  // empty line and closes.
  pty.taper("\x05\x15\x04");
  EXPECT_TRUE(pty.attendre_fin());
}

TEST(EcranVie, ErreurDuGestionnaireEnRouge) {
  EcranPty pty;
  // An exception thrown by the handler must stop at the work thread's edge and become a journal
  // line; escaping a thread, it would end the whole test program.
  pty.lancer([](const std::string&) { throw std::runtime_error("boum"); });
  pty.ligne("essai");
  EXPECT_TRUE(pty.attendre("  × boum")) << pty.texte();
}

TEST(EcranVie, ConfirmationDansLEcran) {
  struct Cas {
    std::string nom, touches;
    reglages::Decision attendue;
    std::string ligne;  // the journal's line after the answer; empty: none
    bool fichier = false;
  };
  // Refusal is the default: Enter alone, Escape and closing the screen all give NON. Ctrl-D also
  // ends the screen, so that case expects no journal line.
  const std::vector<Cas> cas = {
      {"Entrée seule", "\r", reglages::Decision::NON, "  · run refusé"},
      {"a", "a\r", reglages::Decision::TOUJOURS, "  · run accepté — mode auto"},
      {"s", "s\r", reglages::Decision::MOTIF, "  · run accepté — cmd autorisée (session)"},
      {"Échap", "\x1b", reglages::Decision::NON, "  · run refusé"},
      {"fermeture", "\x04", reglages::Decision::NON, ""},
      {"fichier o", "o\r", reglages::Decision::OUI, "  · write accepté", true},
      {"fichier a", "a\r", reglages::Decision::NON, "  · write refusé", true},  // no "always" for a file
  };
  for (const auto& c : cas) {
    const console::Question question = c.fichier ? console::Question::pour_fichier("write", ".git/config")
                                                 : console::Question::commande("  rm -rf build ");
    EcranPty pty;
    // -1 means no answer yet. The decision is kept as an int so that the wait below can test for a
    // value of 0 or more.
    std::atomic<int> decision{-1};
    pty.lancer([&](const std::string&) {
      // Blocks the work thread until a key answers; the interface thread goes on reading keys
      // meanwhile.
      decision.store(static_cast<int>(pty.ecran().demander_confirmation(question)));
      console::afficher("après la question");
    });
    pty.ligne("go");
    const std::string choix = c.fichier ? "  [o] oui  ·  [N]/Échap non"
                                        : "  [o] oui  ·  [a] toujours  ·  [s] cette cmd  ·  [N]/Échap] non";
    ASSERT_TRUE(pty.attendre(choix)) << pty.texte();
    const std::string vu = pty.texte();
    const std::string entete = c.fichier ? "  ! Confirmation requise avant write\n  .git/config\n"
                                         : "  ! Confirmation requise avant run\n  rm -rf build\n";
    EXPECT_NE(vu.find(entete), std::string::npos) << vu;
    EXPECT_NE(vu.find(c.fichier ? "  ! Écrire ? [o/N]" : "  ! Exécuter ? [o/a/s/N]"), std::string::npos)
        << vu;
    pty.taper(c.touches);
    ASSERT_TRUE(EcranPty::attendre_que([&] { return decision.load() >= 0; })) << c.nom;
    EXPECT_EQ(decision.load(), static_cast<int>(c.attendue)) << c.nom;
    if (!c.ligne.empty()) {
      EXPECT_TRUE(pty.attendre(c.ligne + "\n")) << c.nom << "\n" << pty.texte();
      EXPECT_TRUE(pty.attendre("après la question")) << c.nom;
    } else {
      EXPECT_TRUE(pty.attendre_fin()) << c.nom;
    }
  }
}

// A line asked for in the screen: its invite replaces the prompt, a masked entry shows one bullet per
// character and never the characters, and Escape, Ctrl-C or Ctrl-D on an empty line give up without
// closing the screen.
TEST(EcranVie, TexteDemandeDansLEcran) {
  struct Cas {
    std::string nom;
    bool masque;
    std::string touches;
    std::string vu;  // the input row before the last key
    std::string derniere;
    std::optional<std::string> attendu;
  };
  const std::string puces = support::repeter("•", 6);
  // Both Ctrl-D cases matter: with text it deletes the character under the cursor ("moi@x" after
  // one left arrow becomes "moi@"), on an empty line it gives up. In the paste, the newline is
  // dropped and does not submit the entry. The newline after the bullets pins their number to six,
  // so the X erased by backspace leaves no trace.
  const std::vector<Cas> cas = {
      {"e-mail", false, "moi@x", "  email : moi@x", "\r", "moi@x"},
      {"Ctrl-D après du texte", false, "moi@x\x1b[D\x04", "  email : moi@\n", "\r", "moi@"},
      {"Échap", false, "moi@x", "  email : moi@x", "\x1b", std::nullopt},
      {"Ctrl-D sur une ligne vide", false, "", "  email :\n", "\x04", std::nullopt},
      {"masqué", true, "s3cretX\x7f", "  mot de passe : " + puces + "\n", "\r", "s3cret"},
      {"masqué, collage", true, "\x1b[200~s3c\nret\x1b[201~", "  mot de passe : " + puces + "\n", "\r",
       "s3cret"},
      {"masqué, Ctrl-U", true, "abc\x15s3cret", "  mot de passe : " + puces + "\n", "\r", "s3cret"},
      {"masqué, Échap", true, "s3cret", "  mot de passe : " + puces + "\n", "\x1b", std::nullopt},
      {"masqué, Ctrl-C", true, "s3cret", "  mot de passe : " + puces + "\n", "\x03", std::nullopt},
      {"masqué, Ctrl-D sur une entrée vide", true, "", "  mot de passe :\n", "\x04", std::nullopt},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EcranPty pty;
    std::atomic<bool> repondu{false};
    std::optional<std::string> reponse;
    pty.lancer([&](const std::string& ligne) {
      if (ligne != "demande") {
        cli::console::afficher("reçu " + ligne);
        return;
      }
      // The answer is written before repondu is set and read after it is seen true; that order is
      // what makes the plain optional usable across the two threads.
      reponse = pty.ecran().demander_texte(c.masque ? "mot de passe : " : "email : ", c.masque);
      repondu.store(true);
    });
    pty.ligne("demande");
    // Keys typed before this hint shows could go to the ordinary prompt instead of the entry.
    ASSERT_TRUE(pty.attendre("· Échap pour annuler")) << pty.texte();
    pty.taper(c.touches);
    ASSERT_TRUE(pty.attendre(c.vu)) << pty.texte();
    pty.taper(c.derniere);
    ASSERT_TRUE(EcranPty::attendre_que([&] { return repondu.load(); })) << pty.texte();
    EXPECT_EQ(reponse, c.attendu);
    // The raw bytes are searched, not the image, so a character drawn and then covered by a bullet
    // would still be caught.
    EXPECT_EQ(pty.brut().find("s3c"), std::string::npos) << "a masked character reached the terminal";
    // The screen goes on, its own prompt back.
    pty.ligne("suite");
    EXPECT_TRUE(pty.attendre("reçu suite")) << pty.texte();
    EXPECT_TRUE(pty.attendre("[■] Velquin ›")) << pty.texte();
  }
}

// The question shows the command as it will run, and brings the view back to it: the user may have
// been reading higher up. A command too tall for the screen keeps its first lines and its risky ones.
TEST(EcranVie, LaQuestionMontreLaCommandeEnBas) {
  struct Cas {
    const char* nom;
    std::string commande;
    bool remonter;                 // the user is reading higher up when the question comes
    std::vector<std::string> vus;  // each found in the screen, in this order
  };
  const std::string choix = "  [o] oui  ·  [a] toujours  ·  [s] cette cmd  ·  [N]/Échap] non\n";
  const std::string entete = "  ! Confirmation requise avant run\n";
  // The second command holds escape and bell bytes, which must appear as text such as \x1b instead
  // of acting on the terminal. The third has 46 lines for a screen of 40 rows, so its first line
  // stays and a notice stands for those left out, just above the choices.
  const Cas cas[] = {
      {"lecture plus haut",
       "rm -rf build",
       true,
       {entete + "  rm -rf build\n" + choix, "  ! Exécuter ? [o/a/s/N]"}},
      {"séquences visibles",
       "echo bonjour \x1b[\x1b]X;dd if=/dev/zero of=docs/a.txt bs=1k count=1 #\x07m",
       false,
       {"▸ Commande  · echo bonjour \\x1b[\\x1b]X;dd if=/dev/zero",
        entete + "  echo bonjour \\x1b[\\x1b]X;dd if=/dev/zero of=docs/a.txt bs=1k count=1 #\\x07m\n" +
            choix}},
      {"trop haute pour l'écran",
       "rm -rf docs" + std::string(45, '\n') + "echo 'lancement des tests unitaires'",
       true,
       {entete + "  rm -rf docs\n", "lignes non affichées\n" + choix}},
  };
  for (const auto& c : cas) {
    EcranPty pty;
    std::atomic<bool> demander{false};
    std::atomic<int> decision{-1};
    pty.lancer([&](const std::string&) {
      // 120 lines overfill the journal, so there is something to scroll. The handler then waits,
      // which lets the test move the view up before the question comes.
      for (int i = 1; i <= 120; ++i) console::afficher("ligne " + std::to_string(i));
      EcranPty::attendre_que([&] { return demander.load(); });
      pty.ecran().outil_debut("run", {{"command", c.commande}});
      decision.store(
          static_cast<int>(pty.ecran().demander_confirmation(console::Question::commande(c.commande))));
    });
    pty.ligne("go");
    ASSERT_TRUE(pty.attendre("ligne 120")) << c.nom << "\n" << pty.texte();
    if (c.remonter) {
      pty.taper("\x1b[5~\x1b[5~");
      // The return bar proves the view has left the end before the question is allowed.
      ASSERT_TRUE(pty.attendre("PgDn ou molette pour revenir en bas")) << c.nom << "\n" << pty.texte();
    }
    demander.store(true);
    ASSERT_TRUE(pty.attendre(choix)) << c.nom << "\n" << pty.texte();
    const std::string vu = pty.texte();
    // Each search starts where the last match ended, so the texts must appear in the listed order.
    std::size_t depuis = 0;
    for (const auto& attendu : c.vus) {
      const auto trouve = vu.find(attendu, depuis);
      EXPECT_NE(trouve, std::string::npos) << c.nom << " : " << attendu << "\n" << vu;
      if (trouve != std::string::npos) depuis = trouve + attendu.size();
    }
    // No return bar means the question brought the view back to the end.
    EXPECT_EQ(vu.find("revenir en bas"), std::string::npos) << c.nom << "\n" << vu;
    pty.taper("\r");
    ASSERT_TRUE(EcranPty::attendre_que([&] { return decision.load() >= 0; })) << c.nom;
    EXPECT_EQ(decision.load(), static_cast<int>(reglages::Decision::NON)) << c.nom;
  }
}

// Four sub-agents report tool lines while the user types, scrolls, resizes and interrupts: not one
// line is lost, and the journal is only ever changed on the interface thread.
TEST(EcranConcurrence, OutilsDeQuatreSousAgentsPendantLaSaisie) {
  constexpr int PAR_AGENT = 250;
  EcranPty pty;
  std::atomic<int> finis{0};
  pty.lancer([&](const std::string& ligne) {
    if (ligne != "rapports") return;
    std::vector<std::thread> agents;
    // Four threads of 250 start and end pairs, with a status change between the two calls of each
    // pair.
    for (int k = 0; k < 4; ++k)
      agents.emplace_back([&, k] {
        const std::string nom = "agent" + std::to_string(k) + ":read";
        for (int i = 0; i < PAR_AGENT; ++i) {
          pty.ecran().outil_debut(nom, {{"path", "f" + std::to_string(i)}});
          pty.ecran().statut("  · " + std::to_string(i));
          pty.ecran().outil_fin(nom, support::Json("ok"));
        }
      });
    for (auto& agent : agents) agent.join();
    finis.store(1);
  });
  pty.ligne("rapports");
  for (int tour = 0; tour < 30 && finis.load() == 0; ++tour) {
    // A wheel notch up, one down, Page Up, then two letters and two backspaces, which leave the
    // input empty for the line typed later.
    pty.taper("\x1b[<64;10;12M\x1b[<65;10;12M\x1b[5~ab\x7f\x7f");
    // Rounds 5 and 25 shrink the screen to 35 rows and round 15 brings it back to 40, at 90
    // columns each time.
    if (tour % 10 == 5) pty.redimensionner(tour % 20 == 5 ? 35 : 40, 90);
    // Escape asks for an interruption, but the reporting threads do not look at it, so the full
    // count is still expected.
    if (tour == 15) pty.taper("\x1b");
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(EcranPty::attendre_que([&] { return finis.load() == 1; }, 60s));
  ASSERT_TRUE(EcranPty::attendre_que([&] { return !pty.ecran().occupe(); }));
  // The queue is applied in order: once this line shows, every report before it is in the journal.
  pty.ligne("témoin");
  ASSERT_TRUE(pty.attendre("› témoin")) << pty.texte();
  pty.ligne("quit");
  // The journal's entries are read directly below, without a lock, so the interface thread must
  // have ended first.
  ASSERT_TRUE(pty.attendre_fin());
  const auto& actions = pty.ecran().contenu().actions();
  // One entry per pair, 4 × 250 = 1000: a start and its end share an entry even when other agents'
  // calls come between them.
  ASSERT_EQ(actions.size(), 4u * PAR_AGENT);
  for (const auto& action : actions) EXPECT_TRUE(action.termine);
}

bool vivant(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string contenu;
  std::getline(stat, contenu);
  // The state letter follows the command name, which may itself hold spaces or brackets, so the
  // last ")" is the mark. In "12 (sh) S 1" it is at 6 and the state at 8.
  const auto parenthese = contenu.rfind(')');
  // Z is a killed process that its parent has not collected yet; it still has an entry but counts
  // as dead. A missing entry leaves the text empty and gives false too.
  return parenthese != std::string::npos && parenthese + 2 < contenu.size() && contenu[parenthese + 2] != 'Z';
}

TEST(EcranVie, EchapTueLeGroupeDUnVerbeShell) {
  EcranPty pty;
  agent::Agent& agent = *pty.poste().agent;
  pty.lancer([&](const std::string& ligne) { shell::run(ligne, agent); });
  const auto fichier = pty.poste().dossier.chemin() / "fond.pid";
  // The shell writes the number of its background sleep to a file in the workspace, where the test
  // can find it. The last sleep keeps the command running until Escape.
  pty.ligne("echo départ; sleep 300 & echo $! > fond.pid; sleep 300");
  ASSERT_TRUE(EcranPty::attendre_que([&] { return !velquin::tests::lire(fichier).empty(); }));
  const long fond = std::stol(velquin::tests::lire(fichier));
  EXPECT_TRUE(vivant(fond));
  pty.taper("\x1b");
  // What the command wrote before it was stopped must still be shown.
  EXPECT_TRUE(pty.attendre("départ")) << pty.texte();
  EXPECT_TRUE(pty.attendre("· interrompu")) << pty.texte();
  // Five seconds is far less than the 300 of the sleep, so the process cannot have ended by
  // itself.
  EXPECT_TRUE(EcranPty::attendre_que([&] { return !vivant(fond); }, 5s))
      << "the background grandchild is killed too";
  EXPECT_FALSE(pty.ecran().occupe());
}

}  // namespace
}  // namespace velquin::cli::ecran
