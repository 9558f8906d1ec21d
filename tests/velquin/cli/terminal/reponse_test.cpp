/*
 * Runs the masked prompt on a pseudo-terminal and checks the text returned, how the entry ended,
 * the stars shown and the terminal flags left behind. lire_masque blocks on the slave side in its
 * own thread while the test plays the user on the master side: it waits for the prompt, types the
 * keys, joins the thread, then reads the rest of the display. A pipe in place of the terminal must
 * be refused with nothing written.
 */
#include "velquin/cli/terminal/reponse.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "commun/aides_tests.hpp"

namespace velquin::cli::terminal {
namespace {

// A pseudo-terminal whose keys are typed in advance.
struct Pty {
  int maitre = -1, esclave = -1;
  Pty() {
    winsize taille{24, 80, 0, 0};
    if (::openpty(&maitre, &esclave, nullptr, nullptr, &taille) != 0) throw std::runtime_error("openpty");
  }
  ~Pty() {
    ::close(maitre);
    ::close(esclave);
  }
  void taper(std::string_view touches) const { (void)!::write(maitre, touches.data(), touches.size()); }
  std::string affiche() const {
    std::string texte;
    char tampon[1024];
    pollfd attente{maitre, POLLIN, 0};
    // Output is gathered until the master side has been quiet for 50 ms, so an empty result means
    // that nothing has shown yet.
    while (::poll(&attente, 1, 50) > 0) {
      const ssize_t n = ::read(maitre, tampon, sizeof tampon);
      if (n <= 0) break;
      texte.append(tampon, static_cast<std::size_t>(n));
    }
    return texte;
  }
};

// What is typed, what the terminal shows and what comes back; the terminal's mode is the same after.
TEST(Saisie, MotDePasseMasque) {
  struct Cas {
    std::string nom, touches;
    Saisie::Fin fin;
    std::string texte, affiche;
  };
  // One star is wiped by stepping back, writing a blank over it and stepping back again.
  const std::string effacer = "\b \b";
  // The first row's literal is split after \x7f because a hex escape takes every hex digit that
  // follows, and the "d" would join it.
  const std::vector<Cas> cas = {
      {"retour arrière",
       "abc\x7f"
       "d\r",
       Saisie::Fin::texte, "abd", "***" + effacer + "*\r\n"},
      {"Ctrl-U après cinq", "abcde\x15\r", Saisie::Fin::texte, "",
       "*****" + effacer + effacer + effacer + effacer + effacer + "\r\n"},
      {"Ctrl-D sur une entrée vide", "\x04", Saisie::Fin::fin_entree, "", "\r\n"},
      {"Ctrl-D après un caractère", "a\x04\r", Saisie::Fin::texte, "a", "*\r\n"},
      {"Ctrl-C", "x\x03", Saisie::Fin::interruption, "", "*\r\n"},
      {"retour arrière sur vide", "\x7f\x08z\r", Saisie::Fin::texte, "z", "*\r\n"},
      {"accents, flèche et Tab", "é\x1b[A\tà\n", Saisie::Fin::texte, "éà", "**\r\n"},
  };
  for (const auto& c : cas) {
    const Pty pty;
    termios avant{};
    ::tcgetattr(pty.esclave, &avant);
    LectureMasquee lue;
    std::thread lecteur([&] { lue = lire_masque(pty.esclave, pty.esclave, "mot de passe : "); });
    // Typed once the prompt shows, so that the terminal is already in character mode.
    std::string affiche = pty.affiche();
    while (affiche.empty()) affiche = pty.affiche();
    pty.taper(c.touches);
    // The join makes the thread's write to lue visible to the checks below; its last output still
    // waits on the master side.
    lecteur.join();
    affiche += pty.affiche();
    ASSERT_TRUE(lue.possible) << c.nom;
    EXPECT_EQ(lue.saisie.fin, c.fin) << c.nom;
    EXPECT_EQ(lue.saisie.texte, c.texte) << c.nom;
    EXPECT_EQ(affiche, "mot de passe : " + c.affiche) << c.nom;
    termios apres{};
    ::tcgetattr(pty.esclave, &apres);
    EXPECT_EQ(apres.c_lflag, avant.c_lflag) << c.nom;
    EXPECT_EQ(apres.c_iflag, avant.c_iflag) << c.nom;
  }
}

// Without a terminal, nothing is written and the caller reads without echo instead.
TEST(Saisie, MasqueImpossibleHorsTerminal) {
  int tube[2];
  ASSERT_EQ(::pipe(tube), 0);
  const LectureMasquee lue = lire_masque(tube[0], tube[1], "mot de passe : ");
  EXPECT_FALSE(lue.possible);
  ::close(tube[1]);
  char octet = 0;
  // With the write end closed, read returns 0 on an empty pipe instead of blocking; a single byte
  // of prompt would make it return 1.
  EXPECT_EQ(::read(tube[0], &octet, 1), 0);
  ::close(tube[0]);
}

}  // namespace
}  // namespace velquin::cli::terminal
