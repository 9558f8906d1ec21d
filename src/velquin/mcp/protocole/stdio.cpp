#include "velquin/mcp/protocole/stdio.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "velquin/support/enfants_suivis.hpp"
#include "velquin/support/processus.hpp"
#include "velquin/support/texte_unicode.hpp"

extern char** environ;

namespace velquin::mcp::protocole {

namespace {

using std::chrono::milliseconds;

constexpr std::size_t LECTURE = 1 << 16;
constexpr std::size_t FIN_ERREURS_MAX = 4096;
// The reference servers leave within a fraction of a second once their input is closed.
constexpr milliseconds GRACE{2000};

std::vector<std::string> environnement(const std::map<std::string, std::string>& ajouts) {
  std::vector<std::string> variables;
  for (char** v = environ; *v != nullptr; ++v) {
    const std::string_view entree(*v);
    const std::string nom(entree.substr(0, entree.find('=')));
    if (!ajouts.contains(nom)) variables.emplace_back(entree);
  }
  for (const auto& [nom, valeur] : ajouts) variables.push_back(nom + "=" + valeur);
  return variables;
}

void fermer_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

TransportStdio::TransportStdio(const ParametresStdio& parametres) {
  support::Lancement lancement;
  lancement.argv.push_back(parametres.command);
  lancement.argv.insert(lancement.argv.end(), parametres.args.begin(), parametres.args.end());
  lancement.dossier = parametres.dossier;
  lancement.environnement = environnement(parametres.env);
  try {
    const auto enfant = support::lancer_converse(lancement);
    pid_ = enfant.pid;
    entree_ = enfant.entree;
    sortie_ = enfant.sortie;
    erreurs_ = enfant.erreurs;
    processus_ = enfant.processus;
  } catch (const std::system_error& erreur) {
    const bool absent = erreur.code() == std::errc::no_such_file_or_directory;
    throw ErreurMcp("impossible de lancer " + parametres.command + " : " +
                    (absent ? std::string("programme introuvable") : std::strerror(erreur.code().value())));
  }
  support::suivre_enfant(pid_);
  fcntl(entree_, F_SETFL, O_NONBLOCK);
  fcntl(sortie_, F_SETFL, O_NONBLOCK);
  fcntl(erreurs_, F_SETFL, O_NONBLOCK);
}

TransportStdio::~TransportStdio() { fermer(Horloge::now()); }

void TransportStdio::envoyer(const Json& message, Echeance limite, const Interruptions& interruptions) {
  const std::string ligne = ecrire_message(message) + "\n";
  std::string_view reste = ligne;
  while (!reste.empty()) {
    if (entree_ < 0) throw ErreurMcp(raison_fin());
    const long n = support::ecrire_sans_sigpipe(entree_, reste);
    if (n > 0) {
      reste.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EPIPE) {
      fermer_fd(entree_);
      continue;
    }
    if (errno != EAGAIN && errno != EINTR)
      throw ErreurMcp(std::string("écriture vers le serveur : ") + std::strerror(errno));
    if (Horloge::now() >= limite) throw ErreurMcp("délai dépassé en écrivant au serveur");
    if (interruptions.demandee()) {
      // The server would read the next message glued to the part of this one it got.
      if (reste.size() < ligne.size()) fermer_fd(entree_);
      throw ErreurMcp("envoi interrompu");
    }
    // A server busy writing a large answer reads nothing meanwhile: its output is drained while
    // waiting, or both sides would wait for ever.
    std::vector<pollfd> attentes = {{entree_, POLLOUT, 0}, {sortie_, POLLIN, 0}, {erreurs_, POLLIN, 0}};
    for (const int fd : interruptions.descripteurs()) attentes.push_back({fd, POLLIN, 0});
    poll(attentes.data(), attentes.size(), 50);
    if (attentes[1].revents != 0) lire_sortie();
    if (attentes[2].revents != 0) lire_erreurs();
  }
  decouper_lignes();
}

std::vector<int> TransportStdio::descripteurs() const {
  std::vector<int> fds;
  if (sortie_ >= 0) fds.push_back(sortie_);
  if (erreurs_ >= 0) fds.push_back(erreurs_);
  if (processus_ >= 0) fds.push_back(processus_);
  return fds;
}

void TransportStdio::pomper() {
  // Looked at before reading: all that the server wrote before it ended is then in the pipes.
  const bool fini = pid_ >= 0 && support::etat_sans_recolte(pid_).has_value();
  lire_erreurs();
  lire_sortie();
  decouper_lignes();
  if (fini) liberer();
}

void TransportStdio::lire_sortie() {
  while (sortie_ >= 0) {
    const std::size_t avant = tampon_.size();
    tampon_.resize(avant + LECTURE);
    const ssize_t n = ::read(sortie_, tampon_.data() + avant, LECTURE);
    tampon_.resize(avant + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n > 0) continue;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    fermer_fd(sortie_);
  }
}

void TransportStdio::lire_erreurs() {
  char morceau[LECTURE];
  while (erreurs_ >= 0) {
    const ssize_t n = ::read(erreurs_, morceau, sizeof morceau);
    if (n > 0) {
      fin_erreurs_.append(morceau, static_cast<std::size_t>(n));
      if (fin_erreurs_.size() > FIN_ERREURS_MAX) fin_erreurs_.erase(0, fin_erreurs_.size() - FIN_ERREURS_MAX);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    fermer_fd(erreurs_);
  }
}

// Lines that are not JSON are skipped: a server that prints a banner on its output breaks no
// exchange, and one that prints nothing else is caught by the time limits. The lines are taken out
// of the buffer before any is handed over, since handing one over may send an answer and so come
// back here.
void TransportStdio::decouper_lignes() {
  std::vector<Json> messages;
  std::size_t debut = 0;
  while (true) {
    const std::size_t fin = tampon_.find('\n', std::max(debut, examine_));
    if (fin == std::string::npos) break;
    std::string_view ligne(tampon_.data() + debut, fin - debut);
    if (ligne.ends_with('\r')) ligne.remove_suffix(1);
    if (auto message = lire_message(ligne)) messages.push_back(std::move(*message));
    debut = fin + 1;
  }
  tampon_.erase(0, debut);
  examine_ = tampon_.size();
  for (auto& message : messages) remettre(std::move(message));
}

// The last line of its log usually says why a server stopped.
std::string TransportStdio::raison_fin() const {
  const std::string journal = support::rogner(support::reparer_utf8(fin_erreurs_));
  const auto saut = journal.rfind('\n');
  const std::string derniere =
      support::rogner(saut == std::string::npos ? journal : journal.substr(saut + 1));
  return derniere.empty() ? "le serveur s'est arrêté" : "le serveur s'est arrêté : " + derniere;
}

void TransportStdio::annoncer_fin() { fermer_fd(entree_); }

void TransportStdio::fermer(Echeance limite) { arreter(limite, true); }

void TransportStdio::couper(Echeance limite) { arreter(limite, false); }

// Politely, the server first has its closed input and at most half the time left; then SIGTERM.
void TransportStdio::arreter(Echeance limite, bool poliment) {
  if (pid_ < 0) return;
  fermer_fd(entree_);
  const auto reste = std::max(limite - Horloge::now(), Horloge::duration::zero());
  if (!poliment || !attendre_fin(Horloge::now() + std::min<Horloge::duration>(GRACE, reste / 2))) {
    support::signaler_groupe(pid_, SIGTERM);
    attendre_fin(std::min(limite, Horloge::now() + GRACE));
  }
  liberer();
}

// Waits for the server to end, at most until `limite`, without reaping it.
bool TransportStdio::attendre_fin(Echeance limite) const {
  while (!support::etat_sans_recolte(pid_)) {
    if (Horloge::now() >= limite) return false;
    // Without a process descriptor (an old kernel), the server is looked at every few milliseconds.
    pollfd attente{processus_, POLLIN, 0};
    if (processus_ >= 0)
      poll(&attente, 1, millisecondes_jusqua(limite));
    else
      std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// The server has ended or is made to: whatever is left in its group goes with it (a child holding
// its output would otherwise keep the exchange open for as long as it lives), and it is reaped at
// once rather than left a zombie until the next reload. The group id is still its own until then.
void TransportStdio::liberer() {
  support::signaler_groupe(pid_, SIGKILL);
  if (support::oublier_enfant(pid_)) support::recolter_enfant(pid_);
  pid_ = -1;
  fermer_fd(entree_);
  fermer_fd(sortie_);
  fermer_fd(erreurs_);
  fermer_fd(processus_);
}

}  // namespace velquin::mcp::protocole
