#include "velquin/support/processus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "velquin/support/descripteur.hpp"

extern char** environ;

namespace velquin::support {

std::optional<std::filesystem::path> dossier_programme() {
  std::error_code erreur;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", erreur);
  if (erreur) return std::nullopt;
  return executable.parent_path();
}

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

[[noreturn]] void echec_systeme(int code, const std::string& quoi) {
  throw std::system_error(code, std::generic_category(), quoi);
}

struct Tube {
  Descripteur lecture;
  Descripteur ecriture;
};

// Close-on-exec, so that children started meanwhile by other threads do not inherit an end and keep
// the pipe open after ours has finished.
Tube tube() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) echec_systeme(errno, "pipe2");
  return {Descripteur(fds[0]), Descripteur(fds[1])};
}

// A larger pipe means fewer wake-ups when a command prints a lot; refused sizes are harmless.
void agrandir(const Descripteur& lecture) { fcntl(lecture.fd(), F_SETPIPE_SZ, 1 << 20); }

std::vector<char*> pointeurs(std::vector<std::string>& textes) {
  std::vector<char*> resultat;
  resultat.reserve(textes.size() + 1);
  for (auto& texte : textes) resultat.push_back(texte.data());
  resultat.push_back(nullptr);
  return resultat;
}

// The child's own folder is checked here: after a failed chdir the spawn would only report the errno,
// which reads as if the program were missing.
void verifier_dossier(const std::optional<fs::path>& dossier) {
  if (!dossier) return;
  std::error_code erreur;
  if (fs::is_directory(*dossier, erreur)) return;
  echec_systeme(fs::exists(*dossier, erreur) ? ENOTDIR : ENOENT, dossier->string());
}

// The system reads each argument only up to its first NUL: the child would run something else.
void verifier_sans_nul(const Lancement& lancement) {
  const auto sans_nul = [](const std::string& texte) { return texte.find('\0') == std::string::npos; };
  const bool env_ok = !lancement.environnement || std::ranges::all_of(*lancement.environnement, sans_nul);
  if (!std::ranges::all_of(lancement.argv, sans_nul) || !env_ok) {
    echec_systeme(EINVAL, "caractère nul dans un argument");
  }
}

bool variable_secrete(std::string_view variable) {
  const std::string_view nom = variable.substr(0, variable.find('='));
  return std::ranges::find(VARIABLES_SECRETES, nom) != VARIABLES_SECRETES.end();
}

// The launch's own environment, or this process's, without the variables that hold our secrets.
std::vector<std::string> environnement_sans_secrets(const std::optional<std::vector<std::string>>& donne) {
  std::vector<std::string> env;
  if (donne) {
    env = *donne;
  } else {
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  }
  std::erase_if(env, variable_secrete);
  return env;
}

// `fds` are the child's standard streams, -1 keeping this process's own.
pid_t lancer(const Lancement& lancement, const int (&fds)[3], bool nouvelle_session = true) {
  verifier_sans_nul(lancement);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int i = 0; i < 3; ++i) {
    if (fds[i] >= 0) posix_spawn_file_actions_adddup2(&actions, fds[i], i);
  }
  // Not every descriptor of ours is close-on-exec (those of libraries, those we inherited ourselves),
  // and one left open would hand the child a socket or the terminal.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (lancement.dossier) posix_spawn_file_actions_addchdir_np(&actions, lancement.dossier->c_str());
  posix_spawnattr_t attributs;
  posix_spawnattr_init(&attributs);
  const short session = nouvelle_session ? POSIX_SPAWN_SETSID : 0;
  posix_spawnattr_setflags(&attributs,
                           static_cast<short>(session | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  sigset_t aucun, tous;
  sigemptyset(&aucun);
  sigfillset(&tous);
  posix_spawnattr_setsigmask(&attributs, &aucun);
  posix_spawnattr_setsigdefault(&attributs, &tous);

  auto argv = lancement.argv;
  auto env = environnement_sans_secrets(lancement.environnement);
  auto argv_pointeurs = pointeurs(argv);
  auto env_pointeurs = pointeurs(env);
  pid_t pid = -1;
  const int code =
      posix_spawnp(&pid, argv[0].c_str(), &actions, &attributs, argv_pointeurs.data(), env_pointeurs.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributs);
  if (code != 0) echec_systeme(code, argv[0]);
  return pid;
}

// Linux tells through a descriptor when a child ends, so the wait needs no polling; elsewhere, or on
// kernels without it, the loop looks at the child every few milliseconds instead.
Descripteur descripteur_processus(pid_t pid) {
#ifdef SYS_pidfd_open
  return Descripteur(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return Descripteur();
#endif
}

// The child's status once it has ended, without reaping it: until the zombie is reaped its process
// group id cannot be reused, so killing the group later can never reach a stranger.
std::optional<int> statut_sans_recolte(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid) {
    return std::nullopt;
  }
  return info.si_code == CLD_EXITED ? info.si_status : -info.si_status;
}

int recolter(pid_t pid) {
  int etat = 0;
  while (waitpid(pid, &etat, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(etat) ? -WTERMSIG(etat) : WEXITSTATUS(etat);
}

void tuer_groupe(pid_t pid, int signal) {
  if (kill(-pid, signal) != 0) kill(pid, signal);
}

// One captured stream, read straight into its buffer. Past CAPTURE_MAX it keeps its first half and
// a sliding window of its latest bytes, so memory stays bounded however long the command prints.
class Flux {
 public:
  explicit Flux(Descripteur fd) : fd_(std::move(fd)) { agrandir(fd_); }

  int fd() const { return fd_.fd(); }
  bool ouvert() const { return fd_.ouvert(); }

  void lire() {
    Octets& cible = perdu_ ? fenetre_ : debut_;
    const std::size_t voulu = perdu_ ? LECTURE : std::min(LECTURE, CAPTURE_MAX - debut_.size());
    const ssize_t n = ::read(fd_.fd(), cible.place(voulu), voulu);
    if (n > 0) {
      cible.avancer(static_cast<std::size_t>(n));
      borner();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      fd_.fermer();
    }
  }

  bool milieu_perdu() const { return perdu_; }

  Octets texte() && {
    if (!perdu_) return std::move(debut_);
    // The window starts at a line start when one comes soon, else at a character start, so the
    // junction neither splits a character nor glues two unrelated half lines together.
    std::string_view fenetre = fenetre_.vue();
    if (fenetre.size() > MOITIE) fenetre.remove_prefix(fenetre.size() - MOITIE);
    const auto ligne = fenetre.substr(0, 1 << 16).find('\n');
    if (ligne != std::string_view::npos) {
      fenetre.remove_prefix(ligne + 1);
    } else {
      while (!fenetre.empty() && (static_cast<unsigned char>(fenetre.front()) & 0xC0) == 0x80)
        fenetre.remove_prefix(1);
    }
    debut_.ajouter("\n");
    debut_.ajouter(fenetre);
    return std::move(debut_);
  }

 private:
  static constexpr std::size_t LECTURE = 1 << 20;
  static constexpr std::size_t MOITIE = CAPTURE_MAX / 2;

  void borner() {
    if (!perdu_ && debut_.size() == CAPTURE_MAX) {
      perdu_ = true;
      fenetre_.ajouter(debut_.vue().substr(MOITIE));
      debut_.tronquer(MOITIE);
    }
    if (fenetre_.size() > 2 * MOITIE) fenetre_.retirer_debut(fenetre_.size() - MOITIE);
  }

  Descripteur fd_;
  Octets debut_;
  Octets fenetre_;
  bool perdu_ = false;
};

// Feeds the child's standard input without ever raising SIGPIPE in this process: a child that
// closes its input early must cost us nothing but the rest of the text.
class Entree {
 public:
  Entree(Descripteur fd, std::string_view texte) : fd_(std::move(fd)), reste_(texte) {
    if (fd_.ouvert()) fcntl(fd_.fd(), F_SETFL, O_NONBLOCK);
    if (reste_.empty()) fd_.fermer();
  }

  int fd() const { return fd_.fd(); }

  void ecrire() {
    const ssize_t n = ecrire_sans_sigpipe(fd_.fd(), reste_);
    if (n > 0) {
      reste_.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno != EINTR && errno != EAGAIN) {
      reste_ = {};
    }
    if (reste_.empty()) fd_.fermer();
  }

 private:
  Descripteur fd_;
  std::string_view reste_;
};

// `debut` + `delai`, the farthest instant when that would not fit.
Horloge::time_point echeance(Horloge::time_point debut, milliseconds delai) {
  if (delai >= std::chrono::duration_cast<milliseconds>(Horloge::time_point::max() - debut)) {
    return Horloge::time_point::max();
  }
  return debut + delai;
}

int millisecondes_jusqua(Horloge::time_point instant) {
  const auto reste = std::chrono::duration_cast<milliseconds>(instant - Horloge::now()).count() + 1;
  return static_cast<int>(std::clamp<long long>(reste, 0, 1 << 30));
}

enum class Fin { terminee, delai_depasse, interrompue };

// After the kill, the wait for what is still in the pipes: bounded for a process that left the
// group and still holds them, and shorter when the user is waiting for the request to stop.
constexpr milliseconds VIDANGE_DELAI{200};
constexpr milliseconds VIDANGE_ANNULATION{50};

class Surveillance {
 public:
  Surveillance(pid_t pid, Descripteur sortie, Descripteur erreurs, Entree entree,
               const Annulation* annulation)
      : pid_(pid),
        pidfd_(descripteur_processus(pid)),
        sortie_(std::move(sortie)),
        erreurs_(std::move(erreurs)),
        entree_(std::move(entree)),
        annulation_(annulation) {}

  // `terminee` when the child ended and closed both streams before `limite` and before a cancellation.
  Fin attendre(Horloge::time_point limite, Horloge::time_point instant_sigint) {
    while (true) {
      if (!statut_) statut_ = statut_sans_recolte(pid_);
      if (statut_ && !sortie_.ouvert() && !erreurs_.ouvert()) return Fin::terminee;
      if (annulation_ && annulation_->demandee()) return Fin::interrompue;
      const auto maintenant = Horloge::now();
      if (maintenant >= limite) return Fin::delai_depasse;
      if (maintenant >= instant_sigint) {
        tuer_groupe(pid_, SIGINT);
        instant_sigint = Horloge::time_point::max();
      }
      int attente = millisecondes_jusqua(std::min(limite, instant_sigint));
      if (!statut_ && !pidfd_.ouvert()) attente = std::min(attente, 5);
      attendre_evenements(attente);
    }
  }

  void vider(milliseconds attente) {
    const auto limite = Horloge::now() + attente;
    while ((sortie_.ouvert() || erreurs_.ouvert()) && Horloge::now() < limite) {
      attendre_evenements(millisecondes_jusqua(limite));
    }
  }

  Capture resultat(Fin fin) && {
    Capture capture;
    capture.milieu_perdu = sortie_.milieu_perdu() || erreurs_.milieu_perdu();
    capture.sortie = std::move(sortie_).texte();
    capture.erreurs = std::move(erreurs_).texte();
    capture.code = statut_.value_or(0);
    capture.delai_depasse = fin == Fin::delai_depasse;
    capture.interrompu = fin == Fin::interrompue;
    return capture;
  }

 private:
  void attendre_evenements(int attente) {
    // The cancellation's descriptor only wakes the poll: attendre() reads the flag itself.
    pollfd attentes[5] = {{sortie_.fd(), POLLIN, 0},
                          {erreurs_.fd(), POLLIN, 0},
                          {entree_.fd(), POLLOUT, 0},
                          {statut_ ? -1 : pidfd_.fd(), POLLIN, 0},
                          {annulation_ ? annulation_->descripteur() : -1, POLLIN, 0}};
    if (poll(attentes, 5, attente) <= 0) return;
    if (attentes[0].revents != 0) sortie_.lire();
    if (attentes[1].revents != 0) erreurs_.lire();
    if (attentes[2].revents != 0) entree_.ecrire();
  }

  pid_t pid_;
  Descripteur pidfd_;
  Flux sortie_;
  Flux erreurs_;
  Entree entree_;
  const Annulation* annulation_;
  std::optional<int> statut_;
};

}  // namespace

Capture executer_capture(const Lancement& lancement, milliseconds delai, const Annulation* annulation) {
  if (lancement.argv.empty()) throw std::invalid_argument("executer_capture : argv vide");
  verifier_dossier(lancement.dossier);
  // Started only to be killed, the command could still have done part of its work.
  if (annulation && annulation->demandee()) {
    Capture jamais_lancee;
    jamais_lancee.interrompu = true;
    return jamais_lancee;
  }
  Tube sortie = tube(), erreurs = tube();
  Tube entree;
  if (lancement.entree) {
    entree = tube();
  } else {
    entree.lecture = Descripteur(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!entree.lecture.ouvert()) echec_systeme(errno, "/dev/null");
  }
  const auto debut = Horloge::now();
  const pid_t pid = lancer(lancement, {entree.lecture.fd(), sortie.ecriture.fd(), erreurs.ecriture.fd()});
  entree.lecture.fermer();
  sortie.ecriture.fermer();
  erreurs.ecriture.fermer();

  Surveillance surveillance(
      pid, std::move(sortie.lecture), std::move(erreurs.lecture),
      Entree(std::move(entree.ecriture),
             lancement.entree ? std::string_view(*lancement.entree) : std::string_view()),
      annulation);
  const auto instant_sigint =
      lancement.sigint_apres ? debut + *lancement.sigint_apres : Horloge::time_point::max();
  const Fin fin = surveillance.attendre(echeance(debut, delai), instant_sigint);
  if (fin != Fin::terminee) {
    tuer_groupe(pid, SIGKILL);
    surveillance.vider(fin == Fin::interrompue ? VIDANGE_ANNULATION : VIDANGE_DELAI);
  }
  recolter(pid);
  return std::move(surveillance).resultat(fin);
}

int executer_au_premier_plan(const Lancement& lancement) {
  if (lancement.argv.empty()) throw std::invalid_argument("executer_au_premier_plan : argv vide");
  verifier_dossier(lancement.dossier);
  return recolter(lancer(lancement, {-1, -1, -1}, false));
}

long ecrire_sans_sigpipe(int fd, std::string_view octets) {
  sigset_t pipe_seul, avant;
  sigemptyset(&pipe_seul);
  sigaddset(&pipe_seul, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_seul, &avant);
  const ssize_t n = ::write(fd, octets.data(), octets.size());
  const int erreur = errno;
  if (n < 0 && erreur == EPIPE) {
    const timespec immediat{};
    sigtimedwait(&pipe_seul, nullptr, &immediat);
  }
  pthread_sigmask(SIG_SETMASK, &avant, nullptr);
  errno = erreur;
  return n;
}

EnfantConverse lancer_converse(const Lancement& lancement) {
  if (lancement.argv.empty()) throw std::invalid_argument("lancer_converse : argv vide");
  verifier_dossier(lancement.dossier);
  Tube entree = tube(), sortie = tube(), erreurs = tube();
  const pid_t pid = lancer(lancement, {entree.lecture.fd(), sortie.ecriture.fd(), erreurs.ecriture.fd()});
  agrandir(sortie.lecture);
  EnfantConverse enfant;
  enfant.pid = pid;
  enfant.entree = std::move(entree.ecriture).liberer();
  enfant.sortie = std::move(sortie.lecture).liberer();
  enfant.erreurs = std::move(erreurs.lecture).liberer();
  enfant.processus = descripteur_processus(pid).liberer();
  return enfant;
}

void signaler_groupe(int pid, int signal) { tuer_groupe(pid, signal); }

std::optional<int> etat_sans_recolte(int pid) { return statut_sans_recolte(pid); }

int recolter_enfant(int pid) { return recolter(pid); }

std::optional<fs::path> chercher_programme(std::string_view nom) {
  if (nom.empty()) return std::nullopt;
  auto executable = [](const fs::path& chemin) {
    std::error_code erreur;
    return fs::is_regular_file(chemin, erreur) && ::access(chemin.c_str(), X_OK) == 0;
  };
  if (nom.find('/') != std::string_view::npos) {
    return executable(fs::path(nom)) ? std::optional<fs::path>(fs::path(nom)) : std::nullopt;
  }
  const char* variable = std::getenv("PATH");
  std::string chemins = variable ? variable : "";
  if (!variable) {
    chemins.resize(confstr(_CS_PATH, nullptr, 0));
    confstr(_CS_PATH, chemins.data(), chemins.size());
    chemins.resize(std::strlen(chemins.c_str()));
  }
  std::string_view reste = chemins;
  while (true) {
    const auto fin = std::min(reste.find(':'), reste.size());
    const std::string_view dossier = reste.substr(0, fin);
    const fs::path candidat = fs::path(dossier.empty() ? "." : std::string(dossier)) / std::string(nom);
    if (executable(candidat)) return candidat;
    if (fin == reste.size()) return std::nullopt;
    reste.remove_prefix(fin + 1);
  }
}

}  // namespace velquin::support
