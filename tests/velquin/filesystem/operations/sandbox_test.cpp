#include "velquin/filesystem/operations/sandbox.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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
  explicit MachineSimulee(std::initializer_list<const char*> moteurs) {
    for (const char* moteur : moteurs) {
      tests::ecrire(temp_.chemin() / moteur, "#!/bin/sh\nexit 0\n");
      fs::permissions(temp_.chemin() / moteur, fs::perms::owner_all);
    }
    path_.emplace("PATH", temp_.chemin().string() + ":/usr/bin:/bin");
  }
  fs::path programme(const char* nom) const { return temp_.chemin() / nom; }
  std::string dossier() const { return temp_.chemin().string(); }

 private:
  tests::DossierTemporaire temp_;
  std::optional<tests::VariableTemporaire> path_;
};

const Args& args(const Preparation& preparation) { return std::get<Args>(preparation.args); }

std::ptrdiff_t position(const Args& vecteur, std::string_view mot) {
  return std::find(vecteur.begin(), vecteur.end(), mot) - vecteur.begin();
}

TEST(Sandbox, ChoixDuBackend) {
  MachineSimulee machine({"docker"});
  tests::VariableTemporaire variable("VELQUIN_SANDBOX_BACKEND", std::nullopt);
  EXPECT_EQ(backends_disponibles(), (std::vector<std::string>{"docker", "bwrap"}));
  EXPECT_TRUE(sandbox_disponible());
  const std::pair<std::optional<std::string>, std::optional<std::string>> cas[] = {
      {std::nullopt, "bwrap"}, {"auto", "bwrap"},    {" Docker ", "docker"}, {"podman", std::nullopt},
      {"macos", std::nullopt}, {"inconnu", "bwrap"}, {"", "bwrap"},
  };
  for (const auto& [preference, attendu] : cas)
    EXPECT_EQ(choisir_backend(preference), attendu) << preference.value_or("∅");
  tests::VariableTemporaire docker("VELQUIN_SANDBOX_BACKEND", "DOCKER");
  EXPECT_EQ(choisir_backend(), "docker");
  EXPECT_EQ(choisir_backend("bwrap"), "bwrap");
}

TEST(Sandbox, VecteurDesConteneurs) {
  MachineSimulee machine({"docker", "podman"});
  tests::DossierTemporaire ws;
  tests::VariableTemporaire image("VELQUIN_SANDBOX_IMAGE", "  \t ");
  tests::VariableTemporaire lang("LANG", std::nullopt);
  const std::string r = ws.chemin().string();
  const std::string utilisateur = std::to_string(::getuid()) + ":" + std::to_string(::getgid());
  const auto coupe = preparer(" make ", ws.chemin(), false, "podman");
  EXPECT_EQ(args(coupe), (Args{machine.programme("podman").string(),
                               "run",
                               "--rm",
                               "-i",
                               "--workdir",
                               r,
                               "-v",
                               r + ":" + r + ":rw",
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
                               "--network",
                               "none",
                               "--user",
                               utilisateur,
                               "python:3.12-slim",
                               "sh",
                               "-c",
                               "make"}));
  EXPECT_FALSE(coupe.shell);
  EXPECT_EQ(coupe.meta, "podman");
  EXPECT_FALSE(coupe.cwd || coupe.env);
  EXPECT_TRUE(coupe.cleanup.empty());

  tests::VariableTemporaire autre_image("VELQUIN_SANDBOX_IMAGE", " node:22 ");
  const auto ouvert = args(preparer("make", ws.chemin(), true, "docker"));
  EXPECT_EQ(ouvert.front(), machine.programme("docker").string());
  EXPECT_EQ(position(ouvert, "--network"), static_cast<std::ptrdiff_t>(ouvert.size()));
  EXPECT_EQ(ouvert[ouvert.size() - 4], "node:22");
}

TEST(Sandbox, MoteursIntrouvables) {
  MachineSimulee machine({});
  tests::DossierTemporaire ws;
  for (const std::string moteur : {"docker", "podman"}) {
    try {
      detail::preparer_conteneur("ls", ws.chemin(), true, moteur);
      ADD_FAILURE() << moteur;
    } catch (const ErreurIntrouvable& erreur) {
      EXPECT_EQ(std::string(erreur.what()), moteur + " introuvable");
    }
  }
  tests::VariableTemporaire vide("PATH", ws.chemin().string());
  EXPECT_THROW(preparer("ls", ws.chemin(), true, "bwrap"), ErreurIntrouvable);
  EXPECT_THROW(preparer("ls", ws.chemin(), true, "macos"), ErreurIntrouvable);
  EXPECT_THROW(preparer("  ", ws.chemin(), true, "bwrap"), std::invalid_argument);
  EXPECT_THROW(preparer("ls", ws.chemin() / "absent", true, "bwrap"), std::invalid_argument);
}

TEST(Sandbox, VecteurBubblewrap) {
  tests::DossierTemporaire ws;
  tests::VariableTemporaire term("TERM", "");
  const auto preparation = preparer("ls", ws.chemin(), false, "bwrap");
  const Args& v = args(preparation);
  EXPECT_EQ(preparation.meta, "bwrap");
  const Args debut{"bwrap",         "--die-with-parent",
                   "--unshare-pid", "--unshare-ipc",
                   "--unshare-uts", "--proc",
                   "/proc",         "--dev",
                   "/dev",          "--tmpfs",
                   "/tmp",          "--dir",
                   "/tmp/vq-home",  "--dir",
                   "/var",          "--dir",
                   "/run",          "--clearenv"};
  ASSERT_GT(v.size(), debut.size());
  EXPECT_TRUE(std::equal(debut.begin(), debut.end(), v.begin()));
  const auto term_pos = position(v, "TERM");
  EXPECT_EQ(v[static_cast<std::size_t>(term_pos) + 1], "xterm");
  EXPECT_EQ(v[static_cast<std::size_t>(term_pos) + 2], "--unshare-net");
  const std::string r = ws.chemin().string();
  EXPECT_EQ(Args(v.end() - 9, v.end()), (Args{"--bind", r, r, "--chdir", r, "--", "/bin/sh", "-c", "ls"}));
  // Every read-only mount exists on this machine, in the fixed order.
  std::vector<std::string> montes;
  for (std::size_t i = 0; i + 2 < v.size(); ++i) {
    if (v[i] != "--ro-bind") continue;
    EXPECT_EQ(v[i + 1], v[i + 2]);
    EXPECT_TRUE(fs::exists(v[i + 1])) << v[i + 1];
    montes.push_back(v[i + 1]);
  }
  const auto systeme = detail::montages_systeme_ro();
  ASSERT_GE(montes.size(), systeme.size());
  EXPECT_TRUE(std::equal(systeme.begin(), systeme.end(), montes.begin()));
  EXPECT_EQ(systeme.front(), "/usr");
  EXPECT_EQ(position(args(preparer("ls", ws.chemin(), true, "bwrap")), "--unshare-net"),
            static_cast<std::ptrdiff_t>(args(preparer("ls", ws.chemin(), true, "bwrap")).size()));
}

// The real bubblewrap: writes reach the workspace only, the system is read-only, /tmp is private.
TEST(Sandbox, BubblewrapConfineVraiment) {
  tests::DossierTemporaire ws, ailleurs;
  tests::ecrire(ailleurs.chemin() / "secret", "x");
  const std::string ligne =
      "echo ecrit > dans.txt && echo t > /tmp/t && cat /tmp/t && echo $HOME && "
      "(touch /usr/vq-interdit 2>/dev/null && echo usr-ecrit || echo usr-refuse) && "
      "(cat " +
      (ailleurs.chemin() / "secret").string() + " 2>/dev/null || echo invisible)";
  const auto resultat = run_command(ligne, ws.chemin(), 30, {true, true, "bwrap"});
  EXPECT_EQ(resultat["sandbox"], "bwrap");
  EXPECT_EQ(resultat["output"], "t\n/tmp/vq-home\nusr-refuse\ninvisible\n") << resultat.dump();
  EXPECT_EQ(tests::lire(ws.chemin() / "dans.txt"), "ecrit\n");
  EXPECT_FALSE(fs::exists("/usr/vq-interdit"));
}

TEST(Sandbox, BubblewrapSansReseau) {
  const int ecoute = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(ecoute, 0);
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
  const auto ouvert = run_command("curl -s -m 1 " + url, ws.chemin(), 30, {true, true, "bwrap"});
  ::close(ecoute);
  EXPECT_EQ(coupe["exit_code"], 7) << coupe.dump();
  EXPECT_EQ(ouvert["exit_code"], 28) << ouvert.dump();
}

TEST(Sandbox, ProfilEtVecteurMacos) {
  tests::DossierTemporaire temp;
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
  EXPECT_EQ(detail::profil_macos(ws, true).substr(profil.size() - 16), "(allow network*)\n");

  const auto preparation = detail::preparation_macos("ls", ws, true);
  ASSERT_EQ(preparation.cleanup.size(), 1u);
  const fs::path fichier = preparation.cleanup.front();
  EXPECT_EQ(fichier.filename().string().substr(0, 12), "vq-seatbelt-");
  EXPECT_EQ(fichier.extension(), ".sb");
  EXPECT_EQ(tests::lire(fichier), detail::profil_macos(ws, true));
  const Args& v = args(preparation);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(Args(v.begin(), v.begin() + 3), (Args{"sandbox-exec", "-f", fichier.string()}));
  EXPECT_EQ(Args(v.begin() + 4, v.end()), (Args{"-c", "ls"}));
  EXPECT_EQ(preparation.meta, "macos");
  EXPECT_EQ(preparation.cwd, ws);
  EXPECT_EQ(preparation.env->at("HOME"), (ws / ".vq-sandbox-home").string());
  EXPECT_EQ(preparation.env->at("TMPDIR"), "/tmp");
  EXPECT_TRUE(fs::is_directory(ws / ".vq-sandbox-home"));
  fs::remove(fichier);
  EXPECT_THROW(detail::preparer_macos("ls", ws, true), ErreurIntrouvable);
}

}  // namespace
}  // namespace velquin::filesystem::operations
