// The question before a command runs or a protected file is written: who asks it, what each answer
// does to the policy, one question at a time, and the refusal when no terminal can be asked.
#include "velquin/cli/console/confirmation.hpp"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "capture_sortie.hpp"
#include "ecran_enregistreur.hpp"
#include "velquin/cli/console/couleurs.hpp"
#include "velquin/cli/console/sortie_ecran.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::console {
namespace {

using namespace std::chrono_literals;
using tests::CaptureSortie;
using tests::DossierTemporaire;
using tests::EcranEnregistreur;
using tests::VariableTemporaire;

// The policy saves "auto" under the home folder: each test gets its own.
struct Maison {
  // Declared before home, which takes its path from it. Destruction runs the other way, so HOME
  // stops pointing at the folder before the folder goes.
  DossierTemporaire dossier;
  VariableTemporaire home{"HOME", dossier.chemin().string()};
  // Removed so that a mode set in the developer's environment cannot replace the one the test
  // gives.
  VariableTemporaire mode{"VELQUIN_RUN_MODE", std::nullopt};
};

// While it lives, standard input is a pseudo-terminal whose keyboard the test types on.
class ClavierTemporaire {
 public:
  ClavierTemporaire() {
    int esclave = -1;
    if (::openpty(&maitre_, &esclave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    // Raw mode turns off echo, line editing and signal keys, so the typed bytes reach the reader
    // unchanged and do not come back on the master side.
    termios modes{};
    ::tcgetattr(esclave, &modes);
    ::cfmakeraw(&modes);
    ::tcsetattr(esclave, TCSANOW, &modes);
    // The real input is kept before dup2 replaces it. Once the slave is closed, descriptor 0 is
    // what holds that side of the terminal open.
    sauvegarde_ = ::dup(STDIN_FILENO);
    ::dup2(esclave, STDIN_FILENO);
    ::close(esclave);
  }
  ~ClavierTemporaire() {
    ::dup2(sauvegarde_, STDIN_FILENO);
    ::close(sauvegarde_);
    ::close(maitre_);
  }
  // The bytes wait in the terminal until they are read, which lets the tests type the answer
  // before the question is asked.
  void taper(std::string_view texte) const { (void)!::write(maitre_, texte.data(), texte.size()); }

 private:
  int maitre_ = -1;
  int sauvegarde_ = -1;
};

// The full-screen application registered for the scope.
struct EcranBranche {
  // Registration is global, so the destructor undoes it even when a check leaves the block early.
  // A screen left in place would catch the questions of the line mode tests.
  std::shared_ptr<EcranEnregistreur> ecran;
  explicit EcranBranche(std::shared_ptr<EcranEnregistreur> e) : ecran(std::move(e)) { brancher_ecran(ecran); }
  ~EcranBranche() { brancher_ecran(nullptr); }
};

TEST(Confirmation, LesReponsesDeLEcranEtLeurEffet) {
  Maison maison;
  {
    reglages::RunPolicy politique_auto("auto");
    // The screen would answer no, so the approval below can only come from the mode.
    EcranBranche branche(std::make_shared<EcranEnregistreur>(reglages::Decision::NON));
    EXPECT_TRUE(confirmer_run("rm -rf /", false, &politique_auto));
    EXPECT_TRUE(branche.ecran->appels().empty()) << "no question in mode auto";
  }
  {
    reglages::RunPolicy politique("ask");
    // The first answer moves the policy to auto and saves it. The second command, although
    // different, then passes without a question, which is why a single call is recorded. The
    // recorded command has lost its outer spaces.
    EcranBranche branche(std::make_shared<EcranEnregistreur>(reglages::Decision::TOUJOURS));
    EXPECT_TRUE(confirmer_run("  ls -la  ", false, &politique));
    EXPECT_EQ(politique.mode(), "auto");
    EXPECT_TRUE(confirmer_run("rm -rf build", false, &politique));
    EXPECT_EQ(branche.ecran->appels(), std::vector<std::string>{"confirmation ls -la"});
    EXPECT_NE(tests::lire(reglages::chemin_config()).find("\"run_mode\": \"auto\""), std::string::npos);
  }
  {
    reglages::RunPolicy politique("ask");
    // This answer allows a pattern and not just the command: npm install left-pad gives "npm
    // install *", which covers npm install react without a second question. The mode stays ask,
    // even though the block above saved auto in the same home folder.
    EcranBranche branche(std::make_shared<EcranEnregistreur>(reglages::Decision::MOTIF));
    EXPECT_TRUE(confirmer_run("npm install left-pad", false, &politique));
    EXPECT_TRUE(confirmer_run("npm install react", false, &politique));
    EXPECT_EQ(politique.mode(), "ask");
    EXPECT_EQ(politique.motifs(), std::vector<std::string>{"npm install *"});
    EXPECT_EQ(branche.ecran->appels().size(), 1u);
  }
  {
    reglages::RunPolicy politique("ask");
    EcranBranche branche(std::make_shared<EcranEnregistreur>(reglages::Decision::NON));
    // A blank command is not refused silently: it is asked about under a placeholder text.
    EXPECT_FALSE(confirmer_run(" \t ", false, &politique));
    // With a null policy the question is still asked; there is just no mode or pattern to consult
    // or update.
    EXPECT_FALSE(confirmer_run("make", false, nullptr));
    EXPECT_EQ(branche.ecran->appels(),
              (std::vector<std::string>{"confirmation (commande vide)", "confirmation make"}));
  }
}

TEST(Confirmation, HorsTerminalRefusAvecAvertissement) {
  Maison maison;
  reglages::RunPolicy politique("ask");
  // 205 visible characters before the escape, so the cut at 120 falls among the x and the escape
  // never shows.
  const std::string longue = "echo " + std::string(200, 'x') + "\x1b[2J";
  CaptureSortie sortie(CaptureSortie::Vers::fichier, STDOUT_FILENO);
  CaptureSortie erreurs(CaptureSortie::Vers::fichier, STDERR_FILENO);
  EXPECT_FALSE(confirmer_run(longue, true, &politique));
  EXPECT_EQ(erreurs.texte(), "run refusé hors TTY (pas de confirmation possible) : " + longue.substr(0, 120) +
                                 "\nRelancez avec --yes, /run auto, ou VELQUIN_RUN_MODE=auto.\n");
  // The warning goes to the error stream alone, so a redirected standard output is not polluted by
  // it.
  EXPECT_EQ(sortie.texte(), "");
  EXPECT_EQ(politique.mode(), "ask");

  // The cut falls on the visible text, before an escape it would split.
  for (const auto& [commande, montree] :
       {std::pair<std::string, std::string>{"echo \x1b]0;t\x07 rm -rf docs",
                                            "echo \\x1b]0;t\\x07 rm -rf docs"},
        {"echo " + std::string(113, 'x') + "\x1b[2J", "echo " + std::string(113, 'x')},
        {"echo " + std::string(111, 'x') + "\x1b[2J", "echo " + std::string(111, 'x') + "\\x1b"}}) {
    // In the second row 118 characters come before the escape; its visible form takes 4 more, past
    // 120, so it is dropped whole. In the third, 116 + 4 is exactly 120: the escape stays and the
    // rest is cut.
    CaptureSortie avertissement(CaptureSortie::Vers::fichier, STDERR_FILENO);
    EXPECT_FALSE(confirmer_run(commande, true, &politique));
    EXPECT_EQ(avertissement.texte(), "run refusé hors TTY (pas de confirmation possible) : " + montree +
                                         "\nRelancez avec --yes, /run auto, ou VELQUIN_RUN_MODE=auto.\n");
  }
}

TEST(Confirmation, QuestionEnModeLigne) {
  Maison maison;
  struct Cas {
    std::string tape;
    bool accord;
    std::string mode_apres;
  };
  // The answer is trimmed and its case ignored. Only o and a approve here; Enter alone or an
  // unknown word refuses, and a is the one that changes the mode.
  const Cas cas[] = {{" A \n", true, "auto"},
                     {"o\n", true, "ask"},
                     {"non\n", false, "ask"},
                     {"\n", false, "ask"},
                     {"peut-être\n", false, "ask"}};
  for (const auto& c : cas) {
    // A new policy for each row: the auto mode set by the first would let the others pass without
    // a question.
    reglages::RunPolicy politique("ask");
    ClavierTemporaire clavier;
    CaptureSortie sortie(CaptureSortie::Vers::terminal, STDOUT_FILENO);
    const VariableTemporaire no_color("NO_COLOR", "1");
    clavier.taper(c.tape);
    EXPECT_EQ(confirmer_run("ls\n-la", false, &politique), c.accord) << c.tape;
    EXPECT_EQ(politique.mode(), c.mode_apres) << c.tape;
    EXPECT_EQ(
        sortie.texte(),
        "\nConfirmation requise avant run\n  ls\n  -la\nExécuter ? [o] oui  [a] toujours  [s] cette cmd  "
        "[N] non ")
        << c.tape;
  }
}

// The question shows every byte of the command: what the terminal would act on (an OSC with its BEL,
// a CSI opening an OSC) or what would push a line out of sight is written visibly, and each line is
// indented under the header, with colours as without.
TEST(Confirmation, LaQuestionMontreToutLaCommande) {
  Maison maison;
  // 45 line breaks between two commands leave 44 empty lines, all of which must be shown, each
  // indented.
  const std::string sauts(45, '\n');
  struct Cas {
    const char* nom;
    std::string commande;
    std::string montree;
  };
  // The carriage return is written as \x0d and starts no new line: sent raw, it would let the text
  // after it overwrite the start of the command. Line feeds alone split the display.
  const Cas cas[] = {
      {"OSC", "echo bonjour \x1b]0;rm -rf docs #\x07", "  echo bonjour \\x1b]0;rm -rf docs #\\x07\n"},
      {"CSI et OSC", "echo bonjour \x1b[\x1b]X;dd if=/dev/zero of=docs/a.txt bs=1k count=1 #\x07m",
       "  echo bonjour \\x1b[\\x1b]X;dd if=/dev/zero of=docs/a.txt bs=1k count=1 #\\x07m\n"},
      {"lignes vides", "rm -rf docs" + sauts + "echo 'lancement des tests unitaires'",
       "  rm -rf docs\n" + support::repeter("  \n", 44) + "  echo 'lancement des tests unitaires'\n"},
      {"retour chariot", "rm -rf ~\recho ok", "  rm -rf ~\\x0decho ok\n"},
  };
  for (const bool couleurs : {false, true}) {
    for (const auto& c : cas) {
      ClavierTemporaire clavier;
      CaptureSortie sortie(CaptureSortie::Vers::terminal, STDOUT_FILENO);
      const VariableTemporaire no_color("NO_COLOR",
                                        couleurs ? std::nullopt : std::optional<std::string>("1"));
      clavier.taper("n\n");
      EXPECT_FALSE(confirmer_run(c.commande, false, nullptr)) << c.nom;
      const std::string vu = sans_couleurs(sortie.texte());
      EXPECT_EQ(vu, "\nConfirmation requise avant run\n" + c.montree + std::string(INVITE_CONFIRMATION))
          << c.nom << (couleurs ? " en couleurs" : "");
      // Our own colour codes have been stripped by now, so an escape found here would come from
      // the command itself.
      EXPECT_EQ(vu.find('\x1b'), std::string::npos) << c.nom;
    }
  }
}

TEST(Confirmation, LignesDeLaCibleTropHaute) {
  // Each repeated line is preceded by a line break, so an empty tete gives text that can be
  // appended to a command already begun.
  const auto lignes = [](std::string_view tete, int n, std::string_view ligne) {
    std::string texte(tete);
    for (int i = 0; i < n; ++i) texte += "\n" + std::string(ligne);
    return texte;
  };
  struct Cas {
    const char* nom;
    std::string commande;
    // A limit in screen rows, omission rows included; largeur is the width used to count folded
    // rows, and 0 means that no folding is counted.
    std::size_t maximum;
    std::size_t largeur;
    std::vector<std::string> attendues;  // "…" rows are omissions
  };
  // In the second case 63 lines must fit 8 rows: the two risky lines and two omission rows take 4,
  // which leaves 4 for the beginning, so 27 of the first 30 repeats are hidden. In the folded
  // case, 105 characters at width 40 take 3 rows and the omission takes the fourth.
  const Cas cas[] = {
      {"tient dans la hauteur", "ls\necho a", 2, 0, {"ls", "echo a"}},
      {"premières lignes, lignes risquées, omissions",
       lignes("echo a", 30, "echo x") + "\nrm -rf docs" + lignes("", 30, "echo y") + "\nsudo reboot",
       8,
       0,
       {"echo a", "echo x", "echo x", "echo x", "… 27 lignes non affichées", "rm -rf docs",
        "… 30 lignes non affichées", "sudo reboot"}},
      {"la ligne risquée en tête, la fin cachée",
       "rm -rf docs" + std::string(45, '\n') + "echo fin",
       5,
       0,
       {"rm -rf docs", "", "", "", "… 42 lignes non affichées"}},
      {"commande coupée par une barre",
       lignes("echo début", 20, "true") + "\nrm -r\\\nf docs",
       4,
       0,
       {"echo début", "… 20 lignes non affichées", "rm -r\\", "f docs"}},
      {"les lignes risquées même au-delà du maximum",
       "sudo a\necho b\nsudo c\nsudo d",
       2,
       0,
       {"sudo a", "… 1 ligne non affichée", "sudo c", "sudo d"}},
      {"ligne repliée sur plusieurs rangées",
       "echo " + std::string(100, 'a') + "\necho b\necho c",
       4,
       40,
       {"echo " + std::string(100, 'a'), "… 2 lignes non affichées"}},
      {"échappements visibles dans les lignes gardées",
       lignes("dd if=x\x1b", 10, "true"),
       3,
       0,
       {"dd if=x\\x1b", "true", "… 9 lignes non affichées"}},
  };
  for (const auto& c : cas) {
    std::vector<std::string> vues;
    for (const auto& ligne : lignes_cible(Question::commande(c.commande), c.maximum, c.largeur)) {
      // The flag must agree with the text, so a caller can style omission rows without parsing
      // them.
      EXPECT_EQ(ligne.omission, ligne.texte.starts_with("… ")) << c.nom;
      vues.push_back(ligne.texte);
    }
    EXPECT_EQ(vues, c.attendues) << c.nom;
  }
  // Nine line breaks give 10 lines against a limit of 2: the limit applies to commands and not to
  // file paths.
  const auto chemin = lignes_cible(Question::pour_fichier("write", lignes("a", 9, "b")), 2, 0);
  EXPECT_EQ(chemin.size(), 10u) << "a path is shown whole";
}

TEST(Confirmation, CtrlCOuFinDEntreePendantLaQuestion) {
  {
    // Nothing is typed, so only the interruption from the other thread can end the wait.
    ClavierTemporaire clavier;
    CaptureSortie sortie(CaptureSortie::Vers::terminal, STDOUT_FILENO);
    // Lets the helper thread stop if the question ends for another reason; otherwise it retries
    // until a question is open to interrupt, and the join would never return.
    std::atomic<bool> fini{false};
    std::thread interruption([&] {
      while (!fini.load() && !interrompre_question()) std::this_thread::sleep_for(2ms);
    });
    EXPECT_EQ(saisie_tty(Question::commande("make"), true), reglages::Decision::NON);
    fini.store(true);
    interruption.join();
    // The line break after the prompt puts the next output on its own line, since no Enter was
    // typed.
    EXPECT_TRUE(sortie.texte().ends_with("[N] non \n"));
  }
  EXPECT_FALSE(interrompre_question()) << "no question open any more";
  // Once both original ends are closed, descriptor 0 is the only reader and no writer remains, so
  // a read reports end of input at once. That must count as a refusal.
  int tube[2];
  ASSERT_EQ(::pipe(tube), 0);
  const int sauvegarde = ::dup(STDIN_FILENO);
  ::dup2(tube[0], STDIN_FILENO);
  ::close(tube[0]);
  ::close(tube[1]);
  CaptureSortie sortie(CaptureSortie::Vers::fichier, STDOUT_FILENO);
  EXPECT_EQ(saisie_tty(Question::commande("make"), true), reglages::Decision::NON);
  ::dup2(sauvegarde, STDIN_FILENO);
  ::close(sauvegarde);
  EXPECT_TRUE(sortie.texte().ends_with("[N] non \n"));
}

// A protected file is asked about whatever the mode, and only "oui" lets it be written: "toujours"
// or "cette cmd" answer no file question, and no answer saves a mode.
TEST(ConfirmationFichier, SeulOuiAutorise) {
  Maison maison;
  const struct {
    reglages::Decision reponse;
    bool accord;
  } cas[] = {{reglages::Decision::OUI, true},
             {reglages::Decision::TOUJOURS, false},
             {reglages::Decision::MOTIF, false},
             {reglages::Decision::NON, false}};
  for (const auto& c : cas) {
    EcranBranche branche(std::make_shared<EcranEnregistreur>(c.reponse));
    // The path is trimmed in the question, as commands are.
    EXPECT_EQ(confirmer_fichier("write", " .git/config ", false), c.accord) << texte_decision(c.reponse);
    EXPECT_EQ(branche.ecran->appels(), std::vector<std::string>{"confirmation write .git/config"});
  }
  // The home folder is new, so a configuration file found here could only come from one of the
  // answers, such as toujours.
  EXPECT_FALSE(std::filesystem::exists(reglages::chemin_config()));
}

TEST(ConfirmationFichier, QuestionEnModeLigneSansChoixDeLaPolitique) {
  Maison maison;
  const struct {
    // " A " and "s" are valid answers to a command question; here they are not offered and refuse
    // like Enter.
    std::string tape;
    bool accord;
  } cas[] = {{"o\n", true}, {" A \n", false}, {"s\n", false}, {"\n", false}};
  for (const auto& c : cas) {
    ClavierTemporaire clavier;
    CaptureSortie sortie(CaptureSortie::Vers::terminal, STDOUT_FILENO);
    const VariableTemporaire no_color("NO_COLOR", "1");
    clavier.taper(c.tape);
    // A path gets the same treatment as a command: the escape and the BEL are shown as text.
    EXPECT_EQ(confirmer_fichier("edit", ".env\x1b]0;titre\x07", false), c.accord) << c.tape;
    EXPECT_EQ(sortie.texte(),
              "\nConfirmation requise avant edit\n  .env\\x1b]0;titre\\x07\nÉcrire ? [o] oui  [N] non ")
        << c.tape;
  }
  EXPECT_FALSE(std::filesystem::exists(reglages::chemin_config()));
}

TEST(ConfirmationFichier, HorsTerminalRefusAvecAvertissement) {
  CaptureSortie sortie(CaptureSortie::Vers::fichier, STDOUT_FILENO);
  CaptureSortie erreurs(CaptureSortie::Vers::fichier, STDERR_FILENO);
  EXPECT_FALSE(confirmer_fichier("mkdir", ".git/hooks", true));
  // The advice differs from that for a command: --yes and the auto mode are not suggested, since
  // neither answers for a protected file.
  EXPECT_EQ(erreurs.texte(),
            "mkdir refusé hors TTY (pas de confirmation possible) : .git/hooks\n"
            "Fichier protégé : sa modification se confirme dans un terminal.\n");
  EXPECT_EQ(sortie.texte(), "");
}

// The watcher of the line loop asks on the main thread: the worker posts and waits.
TEST(ConcurrenceConfirmation, RendezVousAvecLEcoute) {
  Maison maison;
  reglages::RunPolicy politique("ask");
  // Announces a listener, so that the worker hands its question over and sleeps until the reply.
  noter_ecoute(true);
  EXPECT_FALSE(prendre_demande_ecoute());
  bool accord = false;
  // accord is written by the worker and read only after join, which makes the plain bool
  // sufficient.
  std::thread ouvrier([&] { accord = confirmer_run("pip install x", true, &politique); });
  std::optional<std::pair<Question, bool>> demande;
  while (!(demande = prendre_demande_ecoute())) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(demande->first.cible, "pip install x");
  EXPECT_TRUE(demande->second);
  // Taking the question does not close it: it stays pending until a reply is delivered.
  EXPECT_TRUE(attente_ecoute());
  EXPECT_FALSE(prendre_demande_ecoute()) << "taken once";
  livrer_reponse_ecoute(reglages::Decision::MOTIF);
  ouvrier.join();
  EXPECT_TRUE(accord);
  EXPECT_FALSE(attente_ecoute());
  EXPECT_EQ(politique.motifs(), std::vector<std::string>{"pip install *"});
  livrer_reponse_ecoute(true);  // nothing open: ignored

  // The watch ends with a question still posted: the refusal wakes the worker.
  std::thread refuse([&] { accord = confirmer_run("make", true, &politique); });
  while (!attente_ecoute()) std::this_thread::sleep_for(1ms);
  // The question was never taken this time, and the reply must still reach the worker. Its
  // command, make, does not match the pattern accepted earlier, so it had to ask again.
  livrer_reponse_ecoute(false);
  refuse.join();
  noter_ecoute(false);
  EXPECT_FALSE(accord);
}

// Sub-agents asking at once get one question after the other.
TEST(ConcurrenceConfirmation, UneQuestionALaFois) {
  class EcranLent : public EcranEnregistreur {
   public:
    // Counts the questions open at the same moment. The pause keeps each one open long enough for
    // the other threads to arrive, so without mutual exclusion the maximum would rise above 1.
    reglages::Decision demander_confirmation(const Question& question) override {
      const int avant = ouvertes.fetch_add(1);
      maximum.store(std::max(maximum.load(), avant + 1));
      std::this_thread::sleep_for(20ms);
      ouvertes.fetch_sub(1);
      return EcranEnregistreur::demander_confirmation(question);
    }
    std::atomic<int> ouvertes{0};
    std::atomic<int> maximum{0};
  };
  Maison maison;
  reglages::RunPolicy politique("ask");
  auto ecran = std::make_shared<EcranLent>();
  brancher_ecran(ecran);
  std::vector<std::thread> fils;
  for (int i = 0; i < 4; ++i) {
    // i is captured by value because the loop goes on changing it while the threads start. Each
    // command is different.
    fils.emplace_back([&, i] { confirmer_run("make t" + std::to_string(i), false, &politique); });
  }
  // All threads must be done before the screen is unplugged, or a late question would no longer
  // find it.
  for (auto& f : fils) f.join();
  brancher_ecran(nullptr);
  EXPECT_EQ(ecran->maximum.load(), 1);
  // Waiting for a turn must not lose a question: the four commands were all asked about.
  EXPECT_EQ(ecran->appels().size(), 4u);
}

}  // namespace
}  // namespace velquin::cli::console
