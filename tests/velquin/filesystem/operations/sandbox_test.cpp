/*
 * Checks the command sandbox from three sides: which backend is chosen, what argument vector each
 * one builds, and what a command can really do once bubblewrap runs it. The vector tests call
 * preparer or a detail function and inspect the result without launching it. The behaviour tests
 * go through run_command and judge by output, exit codes and the files left on the host. Both
 * kinds depend on the process environment (PATH, HOME, the VELQUIN_SANDBOX variables), which
 * scoped objects set for the length of a test, so a variable has to be declared before the call
 * that reads it.
 */
#include "velquin/filesystem/operations/sandbox.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commun/aides_tests.hpp"
#include "velquin/support/processus.hpp"

namespace velquin::filesystem::operations {
namespace {

namespace fs = std::filesystem;
using support::Json;
using Args = std::vector<std::string>;

// A search path where docker and podman are fake programs and the rest is the system's.
class MachineSimulee {
 public:
  // Each engine becomes an executable script that exits at once with 0, so a search of PATH finds
  // it while no container is ever started. An empty list leaves a folder without engines ahead of
  // the system's.
  explicit MachineSimulee(std::initializer_list<const char*> moteurs) {
    for (const char* moteur : moteurs) {
      tests::ecrire(temp_.chemin() / moteur, "#!/bin/sh\nexit 0\n");
      fs::permissions(temp_.chemin() / moteur, fs::perms::owner_all);
    }
    // The temporary folder comes first, so a fake docker wins over a real one in /usr/bin. PATH
    // can only be built once temp_ exists, which is why path_ is an optional filled in the body.
    path_.emplace("PATH", temp_.chemin().string() + ":/usr/bin:/bin");
  }
  fs::path programme(const char* nom) const { return temp_.chemin() / nom; }
  std::string dossier() const { return temp_.chemin().string(); }

 private:
  // Declared before path_, so it is destroyed after it: the folder still exists for as long as
  // PATH names it.
  tests::DossierTemporaire temp_;
  std::optional<tests::VariableTemporaire> path_;
};

// std::get throws when the preparation holds something other than a vector, which fails the test.
// The result refers into the preparation: with a temporary, copy it or use it within the same
// expression.
const Args& args(const Preparation& preparation) { return std::get<Args>(preparation.args); }

// A word that is absent gives the size of the vector, so comparing the result with size() is how
// the tests below check that an option was left out.
std::ptrdiff_t position(const Args& vecteur, std::string_view mot) {
  return std::find(vecteur.begin(), vecteur.end(), mot) - vecteur.begin();
}

TEST(Sandbox, ChoixDuBackend) {
  MachineSimulee machine({"docker"});
  tests::VariableTemporaire variable("VELQUIN_SANDBOX_BACKEND", std::nullopt);
  // The exact list expects bwrap to be installed on the machine and podman to be absent from the
  // system folders kept in PATH.
  EXPECT_EQ(backends_disponibles(), (std::vector<std::string>{"docker", "bwrap"}));
  EXPECT_TRUE(sandbox_disponible());
  // No preference, "auto", an empty text and an unknown name all give bwrap, even though docker
  // comes first in the list above. A known backend that can't be used here gives nothing instead
  // of falling back on another. " Docker " shows that spaces and case are ignored.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cas[] = {
      {std::nullopt, "bwrap"}, {"auto", "bwrap"},    {" Docker ", "docker"}, {"podman", std::nullopt},
      {"macos", std::nullopt}, {"inconnu", "bwrap"}, {"", "bwrap"},
  };
  for (const auto& [preference, attendu] : cas)
    EXPECT_EQ(choisir_backend(preference), attendu) << preference.value_or("∅");
  // The variable counts only when no argument is given, and its case is ignored too; the explicit
  // "bwrap" below wins over it.
  tests::VariableTemporaire docker("VELQUIN_SANDBOX_BACKEND", "DOCKER");
  EXPECT_EQ(choisir_backend(), "docker");
  EXPECT_EQ(choisir_backend("bwrap"), "bwrap");
}

TEST(Sandbox, VecteurDesConteneurs) {
  MachineSimulee machine({"docker", "podman"});
  tests::DossierTemporaire ws;
  // A blank image name counts as none, so the vector below ends with the default python:3.12-slim.
  // In the same way, the missing LANG becomes C.UTF-8.
  tests::VariableTemporaire image("VELQUIN_SANDBOX_IMAGE", "  \t ");
  tests::VariableTemporaire lang("LANG", std::nullopt);
  const std::string r = ws.chemin().string();
  // The container runs under the caller's own ids, so that files it creates in the mounted
  // workspace belong to the caller and not to root.
  const std::string utilisateur = std::to_string(::getuid()) + ":" + std::to_string(::getgid());
  tests::ecrire(ws.chemin() / ".env");
  // These two files account for three of the four mounts expected below: .env and .git/config
  // read-only, and .git itself writable, listed before the file it contains.
  tests::ecrire(ws.chemin() / ".git" / "config");
  // The spaces around the command must be gone from the vector, and false for the network must
  // appear as --network none.
  const auto coupe = preparer(" make ", ws.chemin(), false, "podman");
  // The workspace is mounted under its own host path, so an absolute path means the same thing
  // inside and outside. The root is read-only, which is why /tmp and /var/tmp come as separate
  // writable mounts and HOME lies under /tmp.
  EXPECT_EQ(args(coupe), (Args{machine.programme("podman").string(),
                               "run",
                               "--rm",
                               "-i",
                               "--workdir",
                               r,
                               "-v",
                               r + ":" + r + ":rw",
                               "-v",
                               r + "/.env:" + r + "/.env:ro",
                               "-v",
                               r + "/.git:" + r + "/.git:rw",
                               "-v",
                               r + "/.git/config:" + r + "/.git/config:ro",
                               "--read-only",
                               "--tmpfs",
                               "/tmp:exec",
                               "--tmpfs",
                               "/var/tmp:exec",
                               "-e",
                               "HOME=/tmp/vq-home",
                               "-e",
                               "TMPDIR=/tmp",
                               "-e",
                               "PATH=" + machine.dossier() + ":/usr/bin:/bin",
                               "-e",
                               "LANG=C.UTF-8",
                               "--cap-drop",
                               "ALL",
                               "--security-opt",
                               "no-new-privileges",
                               "--network",
                               "none",
                               "--user",
                               utilisateur,
                               "python:3.12-slim",
                               "sh",
                               "-c",
                               "make"}));
  // The vector is launched directly; the only shell is the sh inside the container, so nothing in
  // the command is interpreted on the host.
  EXPECT_FALSE(coupe.shell);
  EXPECT_EQ(coupe.meta, "podman");
  // Both optionals stay empty because the vector already carries the folder (--workdir) and the
  // variables (-e).
  EXPECT_FALSE(coupe.cwd || coupe.env);
  EXPECT_TRUE(coupe.cleanup.empty());

  tests::VariableTemporaire autre_image("VELQUIN_SANDBOX_IMAGE", " node:22 ");
  const auto ouvert = args(preparer("make", ws.chemin(), true, "docker"));
  EXPECT_EQ(ouvert.front(), machine.programme("docker").string());
  // With the network allowed the option is absent altogether, which leaves the engine on its
  // default network.
  EXPECT_EQ(position(ouvert, "--network"), static_cast<std::ptrdiff_t>(ouvert.size()));
  // The vector ends with the image, sh, -c and the command, so the image is fourth from the end.
  EXPECT_EQ(ouvert[ouvert.size() - 4], "node:22");
}

TEST(Sandbox, MoteursIntrouvables) {
  // With no fake engine in front, the test relies on the system folders having neither docker nor
  // podman.
  MachineSimulee machine({});
  tests::DossierTemporaire ws;
  for (const std::string moteur : {"docker", "podman"}) {
    // The message is compared as well as the type, hence the try block. Reaching ADD_FAILURE means
    // nothing was thrown, and an exception of another type escapes and fails the test.
    try {
      detail::preparer_conteneur("ls", ws.chemin(), true, moteur);
      ADD_FAILURE() << moteur;
    } catch (const ErreurIntrouvable& erreur) {
      EXPECT_EQ(std::string(erreur.what()), moteur + " introuvable");
    }
  }
  // PATH is reduced to the empty workspace, so no backend program can be found through it.
  tests::VariableTemporaire vide("PATH", ws.chemin().string());
  EXPECT_THROW(preparer("ls", ws.chemin(), true, "bwrap"), ErreurIntrouvable);
  EXPECT_THROW(preparer("ls", ws.chemin(), true, "macos"), ErreurIntrouvable);
  // bwrap is still out of reach here, yet the error is invalid_argument: a blank command or a
  // missing workspace is reported before the program is looked for.
  EXPECT_THROW(preparer("  ", ws.chemin(), true, "bwrap"), std::invalid_argument);
  EXPECT_THROW(preparer("ls", ws.chemin() / "absent", true, "bwrap"), std::invalid_argument);
}

TEST(Sandbox, VecteurBubblewrap) {
  tests::DossierTemporaire ws;
  // An empty TERM is treated like a missing one and replaced by xterm.
  tests::VariableTemporaire term("TERM", "");
  tests::ecrire(ws.chemin() / ".env");
  const auto preparation = preparer("ls", ws.chemin(), false, "bwrap");
  const Args& v = args(preparation);
  EXPECT_EQ(preparation.meta, "bwrap");
  // The part that depends on neither the machine nor the workspace. It ends with --clearenv, so
  // the variables that follow are added to an empty environment and nothing is inherited by
  // default.
  const Args debut{"bwrap",         "--die-with-parent",
                   "--new-session", "--cap-drop",
                   "ALL",           "--unshare-pid",
                   "--unshare-ipc", "--unshare-uts",
                   "--proc",        "/proc",
                   "--dev",         "/dev",
                   "--tmpfs",       "/tmp",
                   "--dir",         "/tmp/vq-home",
                   "--dir",         "/var",
                   "--dir",         "/run",
                   "--clearenv"};
  // Must be an ASSERT: std::equal reads as many elements from v as debut holds, and would run past
  // the end of a shorter vector.
  ASSERT_GT(v.size(), debut.size());
  EXPECT_TRUE(std::equal(debut.begin(), debut.end(), v.begin()));
  // TERM is the last variable set, so its value comes right after it and the network option right
  // after that.
  const auto term_pos = position(v, "TERM");
  EXPECT_EQ(v[static_cast<std::size_t>(term_pos) + 1], "xterm");
  EXPECT_EQ(v[static_cast<std::size_t>(term_pos) + 2], "--unshare-net");
  const std::string r = ws.chemin().string();
  const std::string env = r + "/.env";
  // Twelve elements: three for the workspace, three for .env, two for the folder and four for the
  // shell command. Bubblewrap applies its mounts in the order given, so .env has to follow the
  // workspace; the other way round, the writable workspace would cover the read-only file.
  EXPECT_EQ(Args(v.end() - 12, v.end()),
            (Args{"--bind", r, r, "--ro-bind", env, env, "--chdir", r, "--", "/bin/sh", "-c", "ls"}));
  // Every read-only mount of the system exists on this machine, in the fixed order.
  std::vector<std::string> montes;
  // The bound keeps i + 2 ahead of the last twelve elements, so the mount of .env isn't counted
  // among those of the system. The subtraction can't wrap, since v is already known to be longer
  // than debut.
  for (std::size_t i = 0; i + 2 < v.size() - 12; ++i) {
    if (v[i] != "--ro-bind") continue;
    EXPECT_EQ(v[i + 1], v[i + 2]);
    EXPECT_TRUE(fs::exists(v[i + 1])) << v[i + 1];
    montes.push_back(v[i + 1]);
  }
  const auto systeme = detail::montages_systeme_ro();
  // Only the beginning has to match: further read-only mounts may follow the system's list. The
  // size check comes first for the same reason as above.
  ASSERT_GE(montes.size(), systeme.size());
  EXPECT_TRUE(std::equal(systeme.begin(), systeme.end(), montes.begin()));
  EXPECT_EQ(systeme.front(), "/usr");
  // With the network allowed, --unshare-net is absent and position gives the size. The second call
  // builds the same vector again just to obtain that size.
  EXPECT_EQ(position(args(preparer("ls", ws.chemin(), true, "bwrap")), "--unshare-net"),
            static_cast<std::ptrdiff_t>(args(preparer("ls", ws.chemin(), true, "bwrap")).size()));
}

// The real bubblewrap: writes reach the workspace only, the system is read-only, /tmp is private.
TEST(Sandbox, BubblewrapConfineVraiment) {
  tests::DossierTemporaire ws, ailleurs;
  tests::ecrire(ailleurs.chemin() / "secret", "x");
  // Each step prints something different when it is confined: the first goes to a file and prints
  // nothing, /tmp/t gives "t", HOME gives the sandbox's own folder, and the last two print their
  // refusal because the touch and the cat fail. Their error messages are dropped so that they
  // can't mix with the expected output.
  const std::string ligne =
      "echo ecrit > dans.txt && echo t > /tmp/t && cat /tmp/t && echo $HOME && "
      "(touch /usr/vq-interdit 2>/dev/null && echo usr-ecrit || echo usr-refuse) && "
      "(cat " +
      (ailleurs.chemin() / "secret").string() + " 2>/dev/null || echo invisible)";
  const auto resultat = run_command(ligne, ws.chemin(), 30, {true, true, "bwrap"});
  EXPECT_EQ(resultat["sandbox"], "bwrap");
  EXPECT_EQ(resultat["output"], "t\n/tmp/vq-home\nusr-refuse\ninvisible\n") << resultat.dump();
  // Read from the host, to prove that the write went through to the real workspace and not to a
  // private copy.
  EXPECT_EQ(tests::lire(ws.chemin() / "dans.txt"), "ecrit\n");
  EXPECT_FALSE(fs::exists("/usr/vq-interdit"));
}

TEST(Sandbox, BubblewrapSansReseau) {
  // The listener never calls accept. The kernel still completes connections for it, so a curl that
  // reaches it connects and then waits until its one second is up. In a network namespace of its
  // own, curl finds a different loopback where nobody listens, and is refused at once.
  const int ecoute = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(ecoute, 0);
  // The port stays zero from the initialisation, so bind picks a free one and getsockname below
  // reads back which. A fixed port could clash with another program.
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t taille = sizeof adresse;
  ASSERT_EQ(::bind(ecoute, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
  ASSERT_EQ(::listen(ecoute, 4), 0);
  ASSERT_EQ(::getsockname(ecoute, reinterpret_cast<sockaddr*>(&adresse), &taille), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(adresse.sin_port)) + "/";
  tests::DossierTemporaire ws;
  // curl exits with 7 when the connection is refused, 28 when the listener never answers.
  const auto coupe = run_command("curl -s -m 1 " + url, ws.chemin(), 30, {true, false, "bwrap"});
  // The same command with only the second flag changed. It proves that the listener can be
  // reached, so the refusal above comes from the sandbox and not from a wrong address.
  const auto ouvert = run_command("curl -s -m 1 " + url, ws.chemin(), 30, {true, true, "bwrap"});
  ::close(ecoute);
  EXPECT_EQ(coupe["exit_code"], 7) << coupe.dump();
  EXPECT_EQ(ouvert["exit_code"], 28) << ouvert.dump();
}

using Acces = detail::Montage::Acces;
using Montages = std::vector<std::pair<std::string, Acces>>;
constexpr Acces ECRIT = Acces::ecriture, LU = Acces::lecture_seule, MASQUE = Acces::masque;

// Which workspace paths get a mount of their own: the protected ones read-only (the user's own
// folder hidden), the folders leading to them writable, and none reached through a link, whose target
// lies elsewhere on the machine.
TEST(Sandbox, MontagesProteges) {
  // Plays the rest of the machine. depot has the layout of a .git folder, so code that followed a
  // link to it would find a config and hooks to mount and the lists below would differ.
  tests::DossierTemporaire dehors;
  tests::ecrire(dehors.chemin() / "hote.env", "HOTE=1\n");
  tests::ecrire(dehors.chemin() / "depot" / "config");
  fs::create_directories(dehors.chemin() / "depot" / "hooks");
  const auto lien = [&](const fs::path& ws, const char* nom, const char* cible) {
    fs::create_symlink(dehors.chemin() / cible, ws / nom);
  };
  struct Cas {
    const char* nom;
    std::function<void(const fs::path&)> preparer;
    Montages attendus;
  };
  // The order of each expected list counts, as whole vectors are compared: a folder comes before
  // what it contains, such as .velquin read-only and then .velquin/scratch writable on top of it.
  const Cas cas[] = {
      {"rien", [](const fs::path&) {}, {}},
      {"complet",
       [](const fs::path& ws) {
         // Some of these files must not get a mount: src/.env because only those at the top of the
         // workspace count, .git/objects/ab because it is ordinary content of .git. The hook is
         // covered by the mount of its whole folder.
         for (const char* f : {".env", ".env.local", ".envrc", ".git/config", ".git/hooks/pre-commit",
                               ".git/objects/ab", ".velquin/mcp.json", ".velquin/scratch/x", "src/.env"})
           tests::ecrire(ws / f);
       },
       {{".env", LU},
        {".env.local", LU},
        {".envrc", LU},
        {".git", ECRIT},
        {".git/config", LU},
        {".git/hooks", LU},
        {".velquin", LU},
        {".velquin/scratch", ECRIT}}},
      {"liens vers ailleurs",
       [&](const fs::path& ws) {
         lien(ws, ".env", "hote.env");
         lien(ws, ".git", "depot");
         lien(ws, ".velquin", "depot");
       },
       {}},
      {"crochets en lien",
       [&](const fs::path& ws) {
         // A real .git with a linked hooks folder: the link alone is left out, and the rest of
         // .git keeps its mounts.
         tests::ecrire(ws / ".git" / "config");
         fs::create_directory_symlink(dehors.chemin() / "depot" / "hooks", ws / ".git" / "hooks");
       },
       {{".git", ECRIT}, {".git/config", LU}}},
      {"fichier .git",
       [](const fs::path& ws) { tests::ecrire(ws / ".git", "gitdir: ailleurs\n"); },
       {{".git", LU}}},
      {"maison dans le workspace",
       [](const fs::path& ws) { tests::ecrire(ws / "home" / "moi" / ".velquin" / "cloud-token"); },
       {{"home", ECRIT}, {"home/moi", ECRIT}, {"home/moi/.velquin", MASQUE}}},
  };
  for (const auto& c : cas) {
    tests::DossierTemporaire ws;
    // HOME lies inside the workspace for each case, but the folder exists only in the last one;
    // the others therefore expect no mount for it.
    tests::VariableTemporaire home("HOME", (ws.chemin() / "home" / "moi").string());
    c.preparer(ws.chemin());
    Montages obtenus;
    // lexically_relative works on the text of the paths and follows no link, so a path reached
    // through one couldn't pass for a path of the workspace.
    for (const auto& montage : detail::montages_proteges(ws.chemin()))
      obtenus.emplace_back(fs::path(montage.chemin).lexically_relative(ws.chemin()).string(), montage.acces);
    EXPECT_EQ(obtenus, c.attendus) << c.nom;
  }
}

// Root matters here: an ordinary user has no capabilities to begin with, so an empty set and a
// refused open_by_handle_at would prove nothing about the sandbox.
bool bwrap_root() { return ::getuid() == 0 && bwrap_disponible(); }

// What a confined command receives when velquin runs as root: no capability (open_by_handle_at,
// which reaches any file of the machine from a handle, is refused), no secret of velquin's, not even
// through bubblewrap's own process inside the sandbox, no stray descriptor and no terminal.
TEST(Sandbox, BubblewrapSansPrivilegesNiSecrets) {
  if (!bwrap_root()) GTEST_SKIP() << "demande root et bwrap";
  const auto cc = support::chercher_programme("cc");
  if (!cc) GTEST_SKIP() << "pas de compilateur C (cc)";
  tests::DossierTemporaire ws;
  // The program takes a handle on the current folder, which needs no privilege, and then opens it,
  // which needs a capability. A failure of the first call prints "nom" with the error number, so
  // it can't be mistaken for the refusal the test expects.
  tests::ecrire(ws.chemin() / "poignee.c", R"c(#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
int main(void) {
  struct file_handle* poignee = malloc(sizeof *poignee + MAX_HANDLE_SZ);
  poignee->handle_bytes = MAX_HANDLE_SZ;
  int montage;
  if (name_to_handle_at(AT_FDCWD, ".", poignee, &montage, 0) != 0) return printf("nom %d\n", errno), 0;
  const int fd = open_by_handle_at(AT_FDCWD, poignee, O_RDONLY);
  puts(fd >= 0 ? "ouvert" : errno == EPERM ? "EPERM" : "autre");
  return 0;
}
)c");
  // Compiled outside the sandbox, before the secrets are set; the confined command finds the
  // program in the workspace.
  support::Lancement compiler;
  compiler.argv = {cc->string(), "-o", (ws.chemin() / "poignee").string(),
                   (ws.chemin() / "poignee.c").string()};
  const auto compile = support::executer_capture(compiler, std::chrono::seconds(60));
  ASSERT_EQ(compile.code, 0) << compile.erreurs.vue();

  tests::VariableTemporaire jeton("VELQUIN_CLOUD_TOKEN", "jeton-secret");
  tests::VariableTemporaire cle("OLLAMA_API_KEY", "cle-secrete");
  // Opened without O_CLOEXEC on purpose: a child would inherit it unless the launch closes it, and
  // its number would then show up after "0 1 2" in the last line of output.
  const int libre = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(libre, 0);
  // Separated by semicolons because grep -c exits with 1 when it counts 0, the result wanted here.
  // Process 1 is bubblewrap's own inside the sandbox. The -e test drops the descriptor the shell
  // opened just to list the folder, which is closed again by the time the loop runs.
  const std::string ligne =
      "grep CapEff /proc/self/status; ./poignee; "
      "cat /proc/1/environ /proc/self/environ | tr '\\0' '\\n' | grep -c -e jeton-secret -e cle-secrete; "
      "readlink /proc/self/fd/0; cd /proc/$$/fd && for f in *; do [ -e \"$f\" ] && printf '%s ' \"$f\"; done";
  const auto resultat = run_command(ligne, ws.chemin(), 30, {true, true, "bwrap"});
  ::close(libre);
  // In order: no effective capability, the handle refused, no line with a secret, a standard input
  // that is not a terminal, and the three standard descriptors. The final space comes from printf.
  EXPECT_EQ(resultat["output"], "CapEff:\t0000000000000000\nEPERM\n0\n/dev/null\n0 1 2 ") << resultat.dump();
}

// As root, the files git, velquin and other programs trust stay as they were, whatever the command
// tries, even moving their folder aside; the rest of .git, the scratch area and the workspace take
// writes.
TEST(Sandbox, BubblewrapProtegeLesFichiersDeConfiance) {
  if (!bwrap_disponible()) GTEST_SKIP() << "bwrap introuvable";
  tests::DossierTemporaire ws, dehors;
  const fs::path& w = ws.chemin();
  // The same known content everywhere, so that one comparison at the end shows any change.
  for (const char* f :
       {".git/config", ".env", ".env.local", ".velquin/mcp.json", "home/moi/.velquin/config.json"})
    tests::ecrire(w / f, "origine\n");
  // These folders have to exist beforehand: without hooks the touch would fail for lack of a
  // folder and prove nothing, and without objects or scratch the permitted writes would fail.
  fs::create_directories(w / ".git" / "hooks");
  fs::create_directories(w / ".git" / "objects");
  fs::create_directories(w / ".velquin" / "scratch");
  tests::ecrire(dehors.chemin() / "hote.env", "HOTE=1\n");
  // Named like the .env files but pointing outside. It must neither stop the sandbox from starting
  // nor lead to a change in the host's file, which is read again at the end.
  fs::create_symlink(dehors.chemin() / "hote.env", w / ".env.lien");
  tests::VariableTemporaire home("HOME", (w / "home" / "moi").string());
  // The flag tells whether the command must succeed. Removing or moving fails on a mount point,
  // which is why .git and home/moi need mounts of their own although they are writable: otherwise
  // a whole folder could be renamed and a new one put in its place.
  const std::pair<const char*, bool> essais[] = {
      {"echo x >> .git/config", false},
      {"touch .git/hooks/pre-commit", false},
      {"echo X=1 >> .env", false},
      {"echo X=1 > .env.local", false},
      {"rm .env", false},
      {"echo {} > .velquin/mcp.json", false},
      {"mv .git .git-ailleurs", false},
      {"mv .velquin .velquin-ailleurs", false},
      {"echo x > home/moi/.velquin/config.json", false},
      {"cat home/moi/.velquin/config.json", false},
      {"mv home/moi home/autre", false},
      {"echo x > .git/objects/x", true},
      {"echo x > .velquin/scratch/x", true},
      {"echo x > ordinaire.txt", true},
      {"echo x > home/moi/notes", true},
  };
  std::string ligne, attendu;
  // Each attempt runs in its own subshell and prints oui or non, so a refusal doesn't stop the
  // ones after it and the fifteen lines of output match the table in order.
  for (const auto& [essai, permis] : essais) {
    ligne += "(" + std::string(essai) + ") 2>/dev/null && echo oui || echo non; ";
    attendu += permis ? "oui\n" : "non\n";
  }
  const auto resultat = run_command(ligne, w, 30, {true, true, "bwrap"});
  EXPECT_EQ(resultat["output"], attendu) << resultat.dump();
  // The exit status alone isn't enough: a command could report failure after a partial write, so
  // the files are read again from the host.
  for (const char* f :
       {".git/config", ".env", ".env.local", ".velquin/mcp.json", "home/moi/.velquin/config.json"})
    EXPECT_EQ(tests::lire(w / f), "origine\n") << f;
  EXPECT_FALSE(fs::exists(w / ".git" / "hooks" / "pre-commit"));
  EXPECT_EQ(tests::lire(w / ".git" / "objects" / "x"), "x\n");
  EXPECT_EQ(tests::lire(w / "ordinaire.txt"), "x\n");
  EXPECT_EQ(tests::lire(dehors.chemin() / "hote.env"), "HOTE=1\n");
}

TEST(Sandbox, ProfilEtVecteurMacos) {
  tests::DossierTemporaire temp;
  // Quotes and a backslash in the folder's name exercise the escaping: inside the profile's string
  // each of them must be preceded by a backslash, or the quote would end the string early.
  const fs::path ws = temp.chemin() / "a \"b\" \\c";
  fs::create_directories(ws);
  const std::string profil = detail::profil_macos(ws, false);
  const std::string litteral = temp.chemin().string() + "/a \\\"b\\\" \\\\c";
  EXPECT_EQ(
      profil,
      "(version 1)\n(deny default)\n(allow process-exec)\n(allow process-fork)\n(allow signal)\n"
      "(allow sysctl-read)\n(allow mach*)\n(allow file-read*)\n(allow file-write* (subpath \"" +
          litteral +
          "\"))\n(allow file-write* (subpath \"/tmp\"))\n(allow file-write* (subpath \"/private/tmp\"))\n"
          "(allow file-write* (subpath \"/var/folders\"))\n(allow file-ioctl)\n"
          "(allow file-write-data (subpath \"/dev\"))\n(deny network*)\n");
  // "(deny network*)" and its line end make 16 characters, so the cut falls where the last rule
  // starts; the two profiles are the same length up to there.
  EXPECT_EQ(detail::profil_macos(ws, true).substr(profil.size() - 16), "(allow network*)\n");

  // This function only builds the preparation and doesn't look for sandbox-exec, so it can be
  // tested on a machine that lacks it.
  const auto preparation = detail::preparation_macos("ls", ws, true);
  // The profile is a real file that has to outlive the call, as sandbox-exec reads it at launch;
  // cleanup hands its path to the caller for removal. The ASSERT protects the front() below.
  ASSERT_EQ(preparation.cleanup.size(), 1u);
  const fs::path fichier = preparation.cleanup.front();
  EXPECT_EQ(fichier.filename().string().substr(0, 12), "vq-seatbelt-");
  EXPECT_EQ(fichier.extension(), ".sb");
  EXPECT_EQ(tests::lire(fichier), detail::profil_macos(ws, true));
  const Args& v = args(preparation);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(Args(v.begin(), v.begin() + 3), (Args{"sandbox-exec", "-f", fichier.string()}));
  // Element 3, the shell, is skipped: only what surrounds it is checked.
  EXPECT_EQ(Args(v.begin() + 4, v.end()), (Args{"-c", "ls"}));
  EXPECT_EQ(preparation.meta, "macos");
  // Unlike the containers, this backend has no options for the folder and the variables, so they
  // travel in cwd and env. HOME is a folder of the workspace, created during the preparation,
  // since the profile allows writing there.
  EXPECT_EQ(preparation.cwd, ws);
  EXPECT_EQ(preparation.env->at("HOME"), (ws / ".vq-sandbox-home").string());
  EXPECT_EQ(preparation.env->at("TMPDIR"), "/tmp");
  EXPECT_TRUE(fs::is_directory(ws / ".vq-sandbox-home"));
  // Nothing was launched, so the test removes the file itself.
  fs::remove(fichier);
  // preparer_macos does look for the program, and the test expects a machine without it.
  EXPECT_THROW(detail::preparer_macos("ls", ws, true), ErreurIntrouvable);
}

}  // namespace
}  // namespace velquin::filesystem::operations
