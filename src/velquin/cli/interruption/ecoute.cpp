#include "velquin/cli/interruption/ecoute.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "velquin/cli/console/confirmation.hpp"
#include "velquin/cli/console/reflexion.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::interruption {

namespace {

using namespace std::chrono_literals;

constexpr auto ATTENTE_APRES_ANNULATION = 15s;
constexpr int PERIODE_MS = 100;
// How long the rest of a UTF-8 sequence may lag behind its first byte.
constexpr int SUITE_SEQUENCE_MS = 50;
constexpr std::string_view INVITE_SAISIE = "  › ";

// The number of descriptors ready; waits at most `delai_ms` (-1: no limit). Signals do not end it.
int attendre_lisible(pollfd* attente, nfds_t nombre, int delai_ms) {
  while (true) {
    const int prets = ::poll(attente, nombre, delai_ms);
    if (prets >= 0) return prets;
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
  }
}

bool lisible(int fd, int delai_ms) {
  pollfd attente{fd, POLLIN, 0};
  return attendre_lisible(&attente, 1, delai_ms) > 0;
}

// One byte of standard input; nothing at its end.
std::optional<char> lire_octet() {
  char octet = 0;
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, &octet, 1);
    if (n == 1) return octet;
    if (n == 0 || errno != EINTR) return std::nullopt;
  }
}

std::size_t longueur_sequence(unsigned char premier) {
  if (premier >= 0xF0) return 4;
  if (premier >= 0xE0) return 3;
  if (premier >= 0xC0) return 2;
  return 1;
}

// One character: a whole UTF-8 sequence when its bytes follow; nothing at the end of input.
std::optional<std::string> lire_caractere() {
  const auto premier = lire_octet();
  if (!premier) return std::nullopt;
  std::string caractere(1, *premier);
  const std::size_t longueur = longueur_sequence(static_cast<unsigned char>(*premier));
  while (caractere.size() < longueur && lisible(STDIN_FILENO, SUITE_SEQUENCE_MS)) {
    const auto suite = lire_octet();
    if (!suite) break;
    caractere.push_back(*suite);
  }
  return caractere;
}

bool imprimable(const std::string& caractere) {
  if (caractere.size() == 1) {
    const auto octet = static_cast<unsigned char>(caractere[0]);
    return octet >= 0x20 && octet < 0x7F;
  }
  if (support::reparer_utf8(caractere) != caractere) return false;
  std::size_t position = 0;
  return support::lire_point(caractere, position) >= 0xA0;  // past the C1 controls
}

// Waits at most `limite` for the worker; true when it is over. A question it posts meanwhile (it had
// not yet seen the cancellation, or it saw the watch just before it ended) is refused at once, so that
// it never waits for an answer nobody will give.
bool attendre_en_refusant(const Ouvrier& ouvrier, std::chrono::milliseconds limite) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (!ouvrier.attendre(std::chrono::milliseconds(PERIODE_MS))) {
    if (console::prendre_demande_ecoute()) console::livrer_reponse_ecoute(reglages::Decision::NON);
    if (std::chrono::steady_clock::now() >= fin) return false;
  }
  return true;
}

// Ctrl-C while a confirmation is asked on the main thread: the signal only reaches the Ctrl-C pipe,
// so this thread hands it to the question as a refusal. A Ctrl-C that finds no question open is left
// in the pipe, for the watcher to take as an interruption of the request.
class RelaisQuestion {
 public:
  explicit RelaisQuestion(GardeSigint& garde)
      : fil_([&garde](const std::stop_token& arret) {
          while (!arret.stop_requested()) {
            if (!lisible(garde.descripteur(), 50)) continue;
            if (console::interrompre_question())
              garde.consommer();
            else
              std::this_thread::sleep_for(10ms);
          }
        }) {}

 private:
  std::jthread fil_;
};

// One watch of the keyboard; its destructor undoes what the watch changed.
class Ecoute {
 public:
  Ecoute(agent::Agent& agent, const Ouvrier& ouvrier, FileEvenements& file, const agent::OnTool& outil,
         const agent::OnStatus& statut, GardeSigint& garde)
      : agent_(agent), ouvrier_(ouvrier), file_(file), outil_(outil), statut_(statut), garde_(garde) {
    if (::tcgetattr(STDIN_FILENO, &sauve_) != 0)
      throw std::system_error(errno, std::generic_category(), "tcgetattr");
    console::noter_ecoute(true);
    cbreak();
  }

  ~Ecoute() {
    console::noter_ecoute(false);
    // The worker must never stay blocked on a question nobody will ask.
    if (console::attente_ecoute()) console::livrer_reponse_ecoute(reglages::Decision::NON);
    console::marquer_saisie(false);
    restaurer();
  }

  Ecoute(const Ecoute&) = delete;
  Ecoute& operator=(const Ecoute&) = delete;

  FinEcoute boucle() {
    while (ouvrier_.actif()) {
      rejouer();
      if (auto question = console::prendre_demande_ecoute()) {
        confirmer(question->first, question->second);
        continue;
      }
      pollfd attente[3] = {{STDIN_FILENO, POLLIN, 0},
                           {garde_.descripteur(), POLLIN, 0},
                           {ouvrier_.descripteur_fin(), POLLIN, 0}};
      if (attendre_lisible(attente, 3, PERIODE_MS) == 0) continue;
      if (attente[1].revents != 0 && garde_.consommer()) return {FinEcoute::Cause::interruption, {}};
      if (attente[0].revents == 0) continue;
      if (auto fin = touche()) return *fin;
    }
    return {};
  }

 private:
  void cbreak() const {
    termios mode = sauve_;
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  }

  void restaurer() const { ::tcsetattr(STDIN_FILENO, TCSANOW, &sauve_); }

  // A trace line would land in the middle of the line being typed: it goes above, and the typed
  // line comes back under it.
  void rejouer() {
    const bool masquer = !tampon_.empty() && !file_.vide();
    if (masquer) clear_line();
    drain_events(file_, outil_, statut_);
    if (masquer) redessiner();
  }

  void redessiner() const {
    std::cout << INVITE_SAISIE;
    for (const auto& caractere : tampon_) std::cout << caractere;
    std::cout << std::flush;
  }

  void abandonner_saisie() {
    tampon_.clear();
    console::marquer_saisie(false);
    clear_line();
  }

  void confirmer(const console::Question& question, bool plain) {
    if (!tampon_.empty()) abandonner_saisie();
    restaurer();
    reglages::Decision decision = reglages::Decision::NON;
    {
      const RelaisQuestion relais(garde_);
      decision = console::saisie_tty(question, plain);
    }
    console::livrer_reponse_ecoute(decision);
    cbreak();
  }

  std::optional<FinEcoute> touche() {
    const auto caractere = lire_caractere();
    if (!caractere || *caractere == "\x04") return FinEcoute{FinEcoute::Cause::fin_entree, {}};
    if (*caractere == "\x03") return FinEcoute{FinEcoute::Cause::interruption, {}};
    if (*caractere == "\x08" || *caractere == "\x7f")
      effacer();
    else if (*caractere == "\n" || *caractere == "\r")
      return valider();
    else if (imprimable(*caractere))
      ajouter(*caractere);
    return std::nullopt;
  }

  void effacer() {
    if (!tampon_.empty()) {
      tampon_.pop_back();
      std::cout << "\b \b" << std::flush;
    }
    if (tampon_.empty()) abandonner_saisie();
  }

  void ajouter(const std::string& caractere) {
    if (tampon_.empty()) {
      console::marquer_saisie(true);
      clear_line();
      std::cout << INVITE_SAISIE;
    }
    tampon_.push_back(caractere);
    std::cout << caractere << std::flush;
  }

  std::optional<FinEcoute> valider() {
    std::string ligne;
    for (const auto& caractere : tampon_) ligne += caractere;
    ligne = support::rogner(ligne);
    if (ligne.empty()) {
      abandonner_saisie();
      return std::nullopt;
    }
    tampon_.clear();
    restaurer();
    agent_.cancel();
    clear_line();
    attendre_en_refusant(ouvrier_, ATTENTE_APRES_ANNULATION);
    return FinEcoute{FinEcoute::Cause::ligne, std::move(ligne)};
  }

  agent::Agent& agent_;
  const Ouvrier& ouvrier_;
  FileEvenements& file_;
  const agent::OnTool& outil_;
  const agent::OnStatus& statut_;
  GardeSigint& garde_;
  termios sauve_{};
  std::vector<std::string> tampon_;  // the characters typed since the last Enter
};

// Without a watch: the worker's end, or Ctrl-C.
FinEcoute attendre_sans_ecoute(const Ouvrier& ouvrier, GardeSigint& garde) {
  while (true) {
    pollfd attente[2] = {{ouvrier.descripteur_fin(), POLLIN, 0}, {garde.descripteur(), POLLIN, 0}};
    attendre_lisible(attente, 2, -1);
    if (attente[1].revents != 0 && garde.consommer()) return {FinEcoute::Cause::interruption, {}};
    if (attente[0].revents != 0) return {};
  }
}

// What a request changes on the agent, kept to be put back.
struct Sauvegarde {
  agent::Rappels rappels;
  std::function<void()> reinitialiser_annulation;
};

void remettre(agent::Agent& agent, Sauvegarde sauvegarde) {
  agent.changer_rappels(std::move(sauvegarde.rappels));
  agent.changer_reinitialisation_annulation(std::move(sauvegarde.reinitialiser_annulation));
}

// A worker given up on, with what to put back on its agent once it is over.
struct Orphelin {
  Ouvrier ouvrier;
  agent::Agent* agent;
  Sauvegarde sauvegarde;
};
std::optional<Orphelin> g_orphelin;

void reprendre_orphelin() {
  if (!g_orphelin) return;
  while (!attendre_en_refusant(g_orphelin->ouvrier, ATTENTE_APRES_ANNULATION)) {
  }
  remettre(*g_orphelin->agent, std::move(g_orphelin->sauvegarde));
  g_orphelin.reset();
}

// After the watch: the queued events are replayed, later ones go straight to the agent's own
// callbacks, and the agent gets them back once its worker is over.
// A worker still running then goes to g_orphelin: `ouvrier` is left empty.
void rendre_la_main(agent::Agent& agent, Ouvrier& ouvrier, FileEvenements& file, Sauvegarde sauvegarde) {
  file.fermer();
  drain_events(file, sauvegarde.rappels.on_tool, sauvegarde.rappels.on_status);
  if (!attendre_en_refusant(ouvrier, ATTENTE_APRES_ANNULATION)) {
    // Putting the callbacks back now would race with the worker that calls them.
    g_orphelin.emplace(Orphelin{std::move(ouvrier), &agent, std::move(sauvegarde)});
    return;
  }
  remettre(agent, std::move(sauvegarde));
}

}  // namespace

bool can_watch_stdin() {
  termios mode{};
  return ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &mode) == 0;
}

FinEcoute watch_stdin(agent::Agent& agent, const Ouvrier& ouvrier, FileEvenements& file,
                      const agent::OnTool& outil_precedent, const agent::OnStatus& statut_precedent,
                      GardeSigint& garde) {
  Ecoute ecoute(agent, ouvrier, file, outil_precedent, statut_precedent, garde);
  return ecoute.boucle();
}

void clear_line() { std::cout << "\r\x1b[K" << std::flush; }

IssueInterruptible run_interruptible(agent::Agent& agent, GardeSigint& garde,
                                     std::function<std::string()> travail,
                                     const std::function<void()>& on_interrupted) {
  reprendre_orphelin();
  // ask() keeps the cancel flag as it is, so that a cancellation that comes before it starts counts.
  Sauvegarde sauvegarde{agent.rappels(), agent.changer_reinitialisation_annulation([] {})};
  const agent::Rappels& rappels = sauvegarde.rappels;
  agent.effacer_annulation();
  const bool surveiller = can_watch_stdin();
  const auto file = std::make_shared<FileEvenements>();
  if (surveiller) {
    agent::Rappels en_file = rappels;
    en_file.on_tool = queued_tool(file, rappels.on_tool);
    en_file.on_status = queued_status(file, rappels.on_status);
    agent.changer_rappels(std::move(en_file));
  }
  Ouvrier ouvrier(std::move(travail));
  FinEcoute fin;
  try {
    fin = surveiller ? watch_stdin(agent, ouvrier, *file, rappels.on_tool, rappels.on_status, garde)
                     : attendre_sans_ecoute(ouvrier, garde);
  } catch (...) {
    agent.cancel();
    rendre_la_main(agent, ouvrier, *file, std::move(sauvegarde));
    throw;
  }
  const bool abandon =
      fin.cause == FinEcoute::Cause::interruption || fin.cause == FinEcoute::Cause::fin_entree;
  if (abandon) {
    agent.cancel();
    attendre_en_refusant(ouvrier, ATTENTE_APRES_ANNULATION);
  }
  rendre_la_main(agent, ouvrier, *file, std::move(sauvegarde));
  switch (fin.cause) {
    case FinEcoute::Cause::fin_entree:
      throw FinDEntree();
    case FinEcoute::Cause::interruption:
      if (on_interrupted) on_interrupted();
      std::cout << "\n" << std::flush;
      return {};
    case FinEcoute::Cause::ligne:
      if (on_interrupted) on_interrupted();
      return {std::nullopt, std::move(fin.ligne)};
    case FinEcoute::Cause::travail_fini:
      break;
  }
  try {
    return {ouvrier.resultat(), std::nullopt};
  } catch (const agent::AgentInterrupted&) {
    if (on_interrupted) on_interrupted();
    return {};
  }
}

}  // namespace velquin::cli::interruption
