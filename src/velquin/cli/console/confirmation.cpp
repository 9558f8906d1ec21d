#include "velquin/cli/console/confirmation.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <iostream>
#include <mutex>

#include "velquin/cli/console/assainir.hpp"
#include "velquin/cli/console/couleurs.hpp"
#include "velquin/cli/console/sortie_ecran.hpp"
#include "velquin/cli/console/traces.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::console {

namespace {

constexpr std::size_t COMMANDE_AVERTIE_MAX = 120;

// One question at a time, whoever asks it.
std::mutex g_question;

// The rendezvous slot with the keyboard watcher.
struct Rendezvous {
  std::atomic<bool> ecoute{false};
  std::mutex verrou;
  std::condition_variable fin;
  std::optional<std::string> commande;
  bool plain = false;
  bool en_cours = false;
  bool repondu = false;
  Decision decision = Decision::NON;
};

Rendezvous& rendezvous() {
  static Rendezvous instance;
  return instance;
}

// Wakes a line-mode question when Ctrl-C arrives; the byte is written from the Ctrl-C watcher.
struct Reveil {
  int lecture = -1;
  int ecriture = -1;
  std::atomic<bool> question_ouverte{false};

  Reveil() {
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC | O_NONBLOCK) == 0) {
      lecture = tube[0];
      ecriture = tube[1];
    }
  }
  void vider() const {
    char tampon[64];
    while (lecture >= 0 && ::read(lecture, tampon, sizeof tampon) > 0) {
    }
  }
};

Reveil& reveil() {
  static Reveil instance;
  return instance;
}

std::string texte_commande(std::string_view commande) {
  const std::string nette = support::rogner(commande);
  return nette.empty() ? std::string(COMMANDE_VIDE) : nette;
}

void poser_question(const std::string& commande, bool plain) {
  const Pinceau pinceau(!plain && colors_enabled());
  const std::string affichee = assainir(commande);
  std::lock_guard ecriture(PRINT_LOCK);
  std::cout << "\n"
            << pinceau(ENTETE_CONFIRMATION, C::RED, C::BOLD) << "\n  " << pinceau(affichee, C::ACCENT) << "\n"
            << pinceau(INVITE_CONFIRMATION, C::INK) << std::flush;
}

// One line of standard input, read a byte at a time so that nothing after it is taken from whoever
// reads next; nothing at end of input or when interrompre_question wakes the wait.
std::optional<std::string> lire_reponse() {
  const Reveil& r = reveil();
  std::string ligne;
  while (true) {
    pollfd attente[2] = {{STDIN_FILENO, POLLIN, 0}, {r.lecture, POLLIN, 0}};
    if (::poll(attente, r.lecture >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (attente[1].revents != 0) return std::nullopt;
    char octet = 0;
    const ssize_t n = ::read(STDIN_FILENO, &octet, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (octet == '\n') return ligne;
    ligne.push_back(octet);
  }
}

void avertir_hors_tty(const std::string& commande, bool plain) {
  const std::string message = "run refusé hors TTY (pas de confirmation possible) : " +
                              assainir(support::premiers(commande, COMMANDE_AVERTIE_MAX)) +
                              "\nRelancez avec --yes, /run auto, ou VELQUIN_RUN_MODE=auto.";
  std::lock_guard ecriture(PRINT_LOCK);
  std::cerr << (plain ? message : paint(message, C::RED)) << "\n" << std::flush;
}

Decision par_rendezvous(const std::string& commande, bool plain) {
  Rendezvous& r = rendezvous();
  std::unique_lock verrou(r.verrou);
  r.repondu = false;
  r.decision = Decision::NON;
  r.en_cours = false;
  r.plain = plain;
  r.commande = commande;
  r.fin.wait(verrou, [&] { return r.repondu; });
  return r.decision;
}

bool terminal_interactif() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

}  // namespace

Decision saisie_tty(std::string_view commande, bool plain) {
  Reveil& r = reveil();
  r.vider();
  r.question_ouverte.store(true);
  poser_question(std::string(commande), plain);
  const auto reponse = lire_reponse();
  r.question_ouverte.store(false);
  if (!reponse) {
    std::cout << "\n" << std::flush;
    return Decision::NON;
  }
  return interpreter_reponse(support::reparer_utf8(*reponse));
}

bool interrompre_question() {
  Reveil& r = reveil();
  if (!r.question_ouverte.load() || r.ecriture < 0) return false;
  const char octet = 1;
  return ::write(r.ecriture, &octet, 1) == 1;
}

bool confirmer_run(std::string_view commande, bool plain, RunPolicy* policy) {
  const std::string texte = texte_commande(commande);
  if (policy && !policy->doit_confirmer(texte)) return true;
  std::lock_guard une_question(g_question);
  // The answer to the question this caller waited behind may already cover its command.
  if (policy && !policy->doit_confirmer(texte)) return true;
  Decision decision = Decision::NON;
  if (const auto ecran = ecran_actif()) {
    decision = ecran->demander_confirmation(texte);
  } else if (rendezvous().ecoute.load()) {
    decision = par_rendezvous(texte, plain);
  } else if (!terminal_interactif()) {
    avertir_hors_tty(texte, plain);
    return false;
  } else {
    decision = saisie_tty(texte, plain);
  }
  if (policy) policy->appliquer(decision, texte);
  return decision != Decision::NON;
}

void noter_ecoute(bool active) { rendezvous().ecoute.store(active); }

std::optional<std::pair<std::string, bool>> prendre_demande_ecoute() {
  Rendezvous& r = rendezvous();
  std::lock_guard verrou(r.verrou);
  if (!r.commande || r.en_cours) return std::nullopt;
  r.en_cours = true;
  return std::pair{*std::exchange(r.commande, std::nullopt), r.plain};
}

bool attente_ecoute() {
  Rendezvous& r = rendezvous();
  std::lock_guard verrou(r.verrou);
  return r.commande.has_value() || r.en_cours;
}

void livrer_reponse_ecoute(Decision decision) {
  Rendezvous& r = rendezvous();
  {
    std::lock_guard verrou(r.verrou);
    if (!r.en_cours && !r.commande) return;
    r.decision = decision;
    r.commande.reset();
    r.en_cours = false;
    r.repondu = true;
  }
  r.fin.notify_all();
}

void livrer_reponse_ecoute(bool accord) { livrer_reponse_ecoute(accord ? Decision::OUI : Decision::NON); }

}  // namespace velquin::cli::console
