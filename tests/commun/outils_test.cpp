#include "commun/outils_test.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

extern char** environ;

namespace velquin::tests {

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

[[noreturn]] void echec_systeme(int code, const std::string& quoi) {
  throw std::system_error(code, std::generic_category(), quoi);
}

class Descripteur {
 public:
  explicit Descripteur(int fd) : fd_(fd) {}
  Descripteur(Descripteur&& autre) noexcept : fd_(std::exchange(autre.fd_, -1)) {}
  Descripteur& operator=(Descripteur&&) = delete;
  ~Descripteur() { fermer(); }

  int fd() const { return fd_; }
  bool ouvert() const { return fd_ >= 0; }
  void fermer() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Tube {
  Descripteur lecture;
  Descripteur ecriture;
};

// Close-on-exec, so that children started meanwhile by other threads do not inherit it.
Tube tube() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) echec_systeme(errno, "pipe2");
  return {Descripteur(fds[0]), Descripteur(fds[1])};
}

std::vector<std::string> environnement(const std::vector<std::pair<std::string, std::string>>& en_plus,
                                       const std::vector<std::string>& a_retirer) {
  auto ecarte = [&](std::string_view nom) {
    return std::find(a_retirer.begin(), a_retirer.end(), nom) != a_retirer.end() ||
           std::any_of(en_plus.begin(), en_plus.end(), [&](const auto& v) { return v.first == nom; });
  };
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view variable = *e;
    if (!ecarte(variable.substr(0, variable.find('=')))) variables.emplace_back(variable);
  }
  for (const auto& [nom, valeur] : en_plus) {
    variables.push_back(nom);
    variables.back().append("=").append(valeur);
  }
  return variables;
}

std::vector<char*> pointeurs(std::vector<std::string>& textes) {
  std::vector<char*> resultat;
  resultat.reserve(textes.size() + 1);
  for (auto& texte : textes) resultat.push_back(texte.data());
  resultat.push_back(nullptr);
  return resultat;
}

pid_t lancer(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& dossier,
             const int (&fds)[3]) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int i = 0; i < 3; ++i) posix_spawn_file_actions_adddup2(&actions, fds[i], i);
  if (!dossier.empty()) posix_spawn_file_actions_addchdir_np(&actions, dossier.c_str());
  posix_spawnattr_t attributs;
  posix_spawnattr_init(&attributs);
  posix_spawnattr_setflags(&attributs,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributs, 0);
  sigset_t aucun, tous;
  sigemptyset(&aucun);
  sigfillset(&tous);
  posix_spawnattr_setsigmask(&attributs, &aucun);
  posix_spawnattr_setsigdefault(&attributs, &tous);
  pid_t pid = -1;
  const int code = posix_spawnp(&pid, argv[0].c_str(), &actions, &attributs, pointeurs(argv).data(),
                                pointeurs(env).data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributs);
  if (code != 0) echec_systeme(code, "lancement de " + argv[0]);
  return pid;
}

// The child may close its stdin before reading everything: that must give EPIPE here, not a
// SIGPIPE that would end the test binary. The signal is blocked for this thread and, when raised,
// taken back before unblocking.
ssize_t ecrire_sans_sigpipe(int fd, std::string_view texte) {
  sigset_t pipe_seul, avant;
  sigemptyset(&pipe_seul);
  sigaddset(&pipe_seul, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_seul, &avant);
  const ssize_t n = ::write(fd, texte.data(), texte.size());
  const int erreur = errno;
  if (n < 0 && erreur == EPIPE) {
    const timespec immediat{};
    sigtimedwait(&pipe_seul, nullptr, &immediat);
  }
  pthread_sigmask(SIG_SETMASK, &avant, nullptr);
  errno = erreur;
  return n;
}

void ecrire(Descripteur& entree, std::string_view& reste) {
  const ssize_t n = ecrire_sans_sigpipe(entree.fd(), reste);
  if (n > 0) {
    reste.remove_prefix(static_cast<std::size_t>(n));
  } else if (errno != EINTR && errno != EAGAIN) {
    reste = {};  // the child closed its stdin
  }
  if (reste.empty()) entree.fermer();
}

void lire(Descripteur& source, std::string& cible) {
  char tampon[65536];
  const ssize_t n = ::read(source.fd(), tampon, sizeof tampon);
  if (n > 0) {
    cible.append(tampon, static_cast<std::size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    source.fermer();
  }
}

int statut_de(int etat) { return WIFEXITED(etat) ? WEXITSTATUS(etat) : 128 + WTERMSIG(etat); }

int attendre_fin(pid_t pid) {
  int etat = 0;
  while (waitpid(pid, &etat, 0) < 0 && errno == EINTR) {
  }
  return statut_de(etat);
}

// Non-blocking. Once the child has ended, what it left running in its group is killed before it is
// reaped: until then the zombie keeps the group id from being reused.
std::optional<int> recolter(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid) {
    return std::nullopt;
  }
  kill(-pid, SIGKILL);
  return attendre_fin(pid);
}

// SIGINT goes to the group as a terminal would send it; to the child alone if it left the group.
void interrompre(pid_t pid) {
  if (kill(-pid, SIGINT) != 0) kill(pid, SIGINT);
}

// Time left before `instant`, in poll()'s unit, capped so that the child's end is noticed even when
// something else still holds its pipes.
int attente_poll(Horloge::time_point instant) {
  const auto reste = std::chrono::duration_cast<milliseconds>(instant - Horloge::now()).count();
  return static_cast<int>(std::clamp<long long>(reste, 0, 10));
}

}  // namespace

DossierTemporaire::DossierTemporaire() {
  std::string modele = "/tmp/velquin-test-XXXXXX";
  if (mkdtemp(modele.data()) == nullptr) echec_systeme(errno, "mkdtemp");
  chemin_ = modele;
}

DossierTemporaire::~DossierTemporaire() {
  std::error_code ignoree;
  fs::remove_all(chemin_, ignoree);
}

ResultatProcessus executer_processus(const std::vector<std::string>& argv,
                                     const std::vector<std::pair<std::string, std::string>>& env_en_plus,
                                     const std::string& entree, milliseconds delai, const fs::path& dossier,
                                     const std::vector<std::string>& a_retirer,
                                     std::optional<milliseconds> sigint_apres) {
  if (argv.empty()) throw std::invalid_argument("executer_processus : argv vide");
  Tube in = tube(), out = tube(), err = tube();
  const auto debut = Horloge::now();
  const pid_t pid = lancer(argv, environnement(env_en_plus, a_retirer), dossier,
                           {in.lecture.fd(), out.ecriture.fd(), err.ecriture.fd()});
  in.lecture.fermer();
  out.ecriture.fermer();
  err.ecriture.fermer();
  fcntl(in.ecriture.fd(), F_SETFL, O_NONBLOCK);
  std::string_view a_ecrire = entree;
  if (a_ecrire.empty()) in.ecriture.fermer();

  const auto limite = debut + delai;
  auto instant_sigint = sigint_apres ? debut + *sigint_apres : Horloge::time_point::max();
  ResultatProcessus resultat;
  std::optional<int> statut;
  // Once the child is gone, output from processes that left its group is not awaited for long.
  auto fin_lecture = limite;
  while (!statut || out.lecture.ouvert() || err.lecture.ouvert()) {
    const auto maintenant = Horloge::now();
    if (!statut && maintenant >= limite) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      attendre_fin(pid);
      resultat.statut = -1;
      return resultat;
    }
    if (statut && maintenant >= fin_lecture) break;
    if (maintenant >= instant_sigint) {
      interrompre(pid);
      instant_sigint = Horloge::time_point::max();
    }
    if (!statut) {
      statut = recolter(pid);
      if (statut) fin_lecture = std::min(limite, Horloge::now() + milliseconds(500));
    }

    pollfd attentes[3] = {
        {in.ecriture.fd(), POLLOUT, 0}, {out.lecture.fd(), POLLIN, 0}, {err.lecture.fd(), POLLIN, 0}};
    if (poll(attentes, 3, attente_poll(std::min(instant_sigint, limite))) <= 0) continue;
    if (attentes[0].revents != 0) ecrire(in.ecriture, a_ecrire);
    if (attentes[1].revents != 0) lire(out.lecture, resultat.sortie);
    if (attentes[2].revents != 0) lire(err.lecture, resultat.erreurs);
  }
  resultat.statut = *statut;
  return resultat;
}

void ecrire(const std::filesystem::path& chemin, const std::string& contenu) {
  std::filesystem::create_directories(chemin.parent_path());
  std::ofstream(chemin, std::ios::binary) << contenu;
}

std::string lire(const std::filesystem::path& chemin) {
  std::ostringstream octets;
  octets << std::ifstream(chemin, std::ios::binary).rdbuf();
  return octets.str();
}

}  // namespace velquin::tests
