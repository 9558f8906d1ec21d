#include "velquin/cli/console/confirmation.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <iostream>
#include <mutex>

#include "velquin/cli/console/couleurs.hpp"
#include "velquin/cli/console/sortie_ecran.hpp"
#include "velquin/cli/console/traces.hpp"
#include "velquin/cli/console/visible.hpp"
#include "velquin/cli/terminal/reponse.hpp"
#include "velquin/reglages/noms_outils.hpp"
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
  std::optional<Question> question;
  bool plain = false;
  bool en_cours = false;
  bool repondu = false;
  reglages::Decision decision = reglages::Decision::NON;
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

// A risky command can be split over lines the shell joins again ("rm -r\" then "f docs"), or matched
// only across two lines: every line of such a group counts as risky.
std::vector<bool> lignes_risquees(std::string_view commande) {
  const std::vector<std::string_view> lignes = support::couper_aux_sauts(commande);
  std::vector<bool> risquees(lignes.size(), false);
  bool une = false;
  for (std::size_t debut = 0; debut < lignes.size();) {
    std::size_t fin = debut;
    std::string jointe(lignes[debut]);
    while (fin + 1 < lignes.size() && jointe.ends_with('\\')) {
      jointe.pop_back();
      jointe += lignes[++fin];
    }
    // A line alone is its own group: judged once, not again on its own.
    const bool risque =
        reglages::commande_risquee(jointe) ||
        (fin > debut &&
         std::any_of(lignes.begin() + static_cast<long>(debut), lignes.begin() + static_cast<long>(fin) + 1,
                     [](const auto& l) { return reglages::commande_risquee(l); }));
    for (std::size_t i = debut; i <= fin; ++i) risquees[i] = risque;
    une = une || risque;
    debut = fin + 1;
  }
  if (!une && lignes.size() > 1 && reglages::commande_risquee(commande)) {
    for (std::size_t i = 0; i + 1 < lignes.size(); ++i) {
      if (!reglages::commande_risquee(std::string(lignes[i]).append("\n").append(lignes[i + 1]))) continue;
      risquees[i] = true;
      risquees[i + 1] = true;
    }
  }
  return risquees;
}

std::size_t rangees(std::string_view ligne, std::size_t largeur) {
  if (largeur == 0) return 1;
  const std::size_t cellules = RETRAIT_CIBLE.size() + largeur_visible(ligne);
  return std::max<std::size_t>(1, (cellules + largeur - 1) / largeur);
}

void poser_question(const Question& question, bool plain) {
  const Pinceau pinceau(!plain && colors_enabled());
  std::string cible;
  for (const auto& ligne : lignes_cible(question))
    cible += std::string(RETRAIT_CIBLE) + pinceau(ligne.texte, C::ACCENT) + "\n";
  std::lock_guard ecriture(PRINT_LOCK);
  std::cout << "\n"
            << pinceau(entete_confirmation(question), C::RED, C::BOLD) << "\n"
            << cible << pinceau(invite_confirmation(question), C::INK) << std::flush;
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

// A protected file is asked about in every run mode: no option would spare the question.
void avertir_hors_tty(const Question& question, bool plain) {
  const std::string message =
      question.outil + " refusé hors TTY (pas de confirmation possible) : " +
      couper_visible(rendre_visible(question.cible), COMMANDE_AVERTIE_MAX) +
      (question.fichier ? "\nFichier protégé : sa modification se confirme dans un terminal."
                        : "\nRelancez avec --yes, /run auto, ou VELQUIN_RUN_MODE=auto.");
  std::lock_guard ecriture(PRINT_LOCK);
  std::cerr << (plain ? message : paint(message, C::RED)) << "\n" << std::flush;
}

reglages::Decision par_rendezvous(const Question& question, bool plain) {
  Rendezvous& r = rendezvous();
  std::unique_lock verrou(r.verrou);
  r.repondu = false;
  r.decision = reglages::Decision::NON;
  r.en_cours = false;
  r.plain = plain;
  r.question = question;
  r.fin.wait(verrou, [&] { return r.repondu; });
  return r.decision;
}

// Whoever owns the terminal asks; nothing when there is no terminal to ask. Called with g_question
// held.
std::optional<reglages::Decision> demander(const Question& question, bool plain) {
  if (const auto ecran = ecran_actif()) return ecran->demander_confirmation(question);
  if (rendezvous().ecoute.load()) return par_rendezvous(question, plain);
  if (!terminal::interactif()) {
    avertir_hors_tty(question, plain);
    return std::nullopt;
  }
  return saisie_tty(question, plain);
}

}  // namespace

Question Question::commande(std::string_view texte) {
  std::string nette = support::rogner(texte);
  if (nette.empty()) nette = COMMANDE_VIDE;
  return {.outil = std::string(reglages::OUTIL_RUN), .cible = std::move(nette), .fichier = false};
}

Question Question::pour_fichier(std::string_view outil, std::string_view chemin) {
  return {.outil = std::string(outil), .cible = support::rogner(chemin), .fichier = true};
}

std::string lignes_non_affichees(std::size_t nombre) {
  return "… " + std::to_string(nombre) + (nombre == 1 ? " ligne non affichée" : " lignes non affichées");
}

std::vector<LigneCible> lignes_cible(const Question& question, std::size_t maximum, std::size_t largeur) {
  const std::string visible = rendre_visible(question.cible);
  const std::vector<std::string_view> visibles = support::couper_aux_sauts(visible);
  const std::size_t n = visibles.size();
  std::vector<std::size_t> hauteurs(n);
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) total += hauteurs[i] = rangees(visibles[i], largeur);
  std::vector<LigneCible> sortie;
  if (question.fichier || total <= maximum) {
    for (const auto ligne : visibles) sortie.push_back({std::string(ligne), false});
    return sortie;
  }
  const std::vector<bool> risquees = lignes_risquees(question.cible);
  // Rows taken when the first k lines are kept: those, then the risky lines after them and one
  // omission row per run of lines left out. The most first lines that fit win; with none, the risky
  // lines are shown all the same.
  std::size_t apres = 0, premieres = 0;
  std::vector<std::size_t> suffixe(n + 1, 0);
  for (std::size_t k = n; k-- > 0;) {
    const bool omission_debute = !risquees[k] && (k + 1 == n || risquees[k + 1]);
    apres += risquees[k] ? hauteurs[k] : omission_debute ? 1 : 0;
    suffixe[k] = apres;
  }
  for (std::size_t k = 0, devant = 0; k <= n; devant += k < n ? hauteurs[k] : 0, ++k) {
    if (devant + suffixe[k] > maximum) break;
    premieres = k;
  }
  for (std::size_t i = 0; i < n;) {
    if (i < premieres || risquees[i]) {
      sortie.push_back({std::string(visibles[i++]), false});
      continue;
    }
    std::size_t fin = i;
    while (fin < n && !risquees[fin]) ++fin;
    sortie.push_back({lignes_non_affichees(fin - i), true});
    i = fin;
  }
  return sortie;
}

std::string entete_confirmation(const Question& question) {
  return std::string(DEBUT_ENTETE_CONFIRMATION) + question.outil;
}

std::string_view invite_confirmation(const Question& question) {
  return question.fichier ? INVITE_FICHIER : INVITE_CONFIRMATION;
}

reglages::Decision decision_pour(const Question& question, reglages::Decision reponse) {
  return question.fichier && reponse != reglages::Decision::OUI ? reglages::Decision::NON : reponse;
}

reglages::Decision saisie_tty(const Question& question, bool plain) {
  Reveil& r = reveil();
  r.vider();
  r.question_ouverte.store(true);
  poser_question(question, plain);
  const auto reponse = lire_reponse();
  r.question_ouverte.store(false);
  if (!reponse) {
    std::cout << "\n" << std::flush;
    return reglages::Decision::NON;
  }
  return decision_pour(question, reglages::interpreter_reponse(support::reparer_utf8(*reponse)));
}

bool interrompre_question() {
  Reveil& r = reveil();
  if (!r.question_ouverte.load() || r.ecriture < 0) return false;
  const char octet = 1;
  return ::write(r.ecriture, &octet, 1) == 1;
}

bool confirmer_run(std::string_view commande, bool plain, reglages::RunPolicy* policy) {
  const Question question = Question::commande(commande);
  const std::string& texte = question.cible;
  if (policy && !policy->doit_confirmer(texte)) return true;
  std::lock_guard une_question(g_question);
  // The answer to the question this caller waited behind may already cover its command.
  if (policy && !policy->doit_confirmer(texte)) return true;
  const auto decision = demander(question, plain);
  if (!decision) return false;
  if (policy) policy->appliquer(*decision, texte);
  return *decision != reglages::Decision::NON;
}

bool confirmer_fichier(std::string_view outil, std::string_view chemin, bool plain) {
  const Question question = Question::pour_fichier(outil, chemin);
  std::lock_guard une_question(g_question);
  const auto decision = demander(question, plain);
  return decision && decision_pour(question, *decision) == reglages::Decision::OUI;
}

void noter_ecoute(bool active) { rendezvous().ecoute.store(active); }

std::optional<std::pair<Question, bool>> prendre_demande_ecoute() {
  Rendezvous& r = rendezvous();
  std::lock_guard verrou(r.verrou);
  if (!r.question || r.en_cours) return std::nullopt;
  r.en_cours = true;
  return std::pair{*std::exchange(r.question, std::nullopt), r.plain};
}

bool attente_ecoute() {
  Rendezvous& r = rendezvous();
  std::lock_guard verrou(r.verrou);
  return r.question.has_value() || r.en_cours;
}

void livrer_reponse_ecoute(reglages::Decision decision) {
  Rendezvous& r = rendezvous();
  {
    std::lock_guard verrou(r.verrou);
    if (!r.en_cours && !r.question) return;
    r.decision = decision;
    r.question.reset();
    r.en_cours = false;
    r.repondu = true;
  }
  r.fin.notify_all();
}

void livrer_reponse_ecoute(bool accord) {
  livrer_reponse_ecoute(accord ? reglages::Decision::OUI : reglages::Decision::NON);
}

}  // namespace velquin::cli::console
