// The token vault: the real Secret Service through the real secret-tool when a session bus and a
// keyring can be started here, stand-in programs on PATH for the failure paths, and the file.
#include "velquin/cloud/coffre.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "commun/aides_tests.hpp"
#include "velquin/support/processus.hpp"

namespace velquin::cloud::coffre {
namespace {

using namespace std::chrono_literals;
using tests::VariableTemporaire;
namespace fs = std::filesystem;

unsigned mode(const fs::path& chemin) {
  struct stat etat {};
  return ::stat(chemin.c_str(), &etat) == 0 ? etat.st_mode & 0777 : 0;
}

// A HOME of its own and a PATH holding only the stand-ins written into `bin`.
struct Banc {
  tests::DossierTemporaire dossier;
  fs::path bin = dossier.chemin() / "bin";
  VariableTemporaire home{"HOME", dossier.chemin().string()};
  VariableTemporaire path{"PATH", bin.string() + ":/usr/bin:/bin"};
  VariableTemporaire force{"VELQUIN_SECRET_STORE", std::nullopt};
  Banc() { fs::create_directories(bin); }
  // A secret-tool that runs `corps` as a shell script.
  void outil(const std::string& corps) const {
    tests::ecrire(bin / "secret-tool", "#!/bin/sh\n" + corps + "\n");
    fs::permissions(bin / "secret-tool", fs::perms::owner_all);
  }
  fs::path fichier() const { return dossier.chemin() / ".velquin" / "cloud-token"; }
};

TEST(Coffre, FichierForceOuSansOutil) {
  Banc banc;
  banc.outil("exit 0");
  for (const char* valeur : {"FILE", "  File  "}) {
    const VariableTemporaire force("VELQUIN_SECRET_STORE", valeur);
    EXPECT_EQ(mode_coffre(), Mode::file);
  }
  const VariableTemporaire autre("VELQUIN_SECRET_STORE", "keychain");
  EXPECT_EQ(mode_coffre(), Mode::linux);
  const VariableTemporaire vide("PATH", banc.dossier.chemin().string());  // no secret-tool anywhere
  EXPECT_EQ(mode_coffre(), Mode::file);
  enregistrer_jeton("  jeton-fichier \n");
  EXPECT_EQ(tests::lire(banc.fichier()), "jeton-fichier");
  EXPECT_EQ(mode(banc.fichier()), 0600u);
  EXPECT_EQ(mode(banc.fichier().parent_path()), 0700u);
  EXPECT_EQ(lire_jeton(), "jeton-fichier");
  // Refused whole: anything but visible ASCII inside (it would go into an HTTP header), or nothing.
  for (const std::string& refuse : {std::string("a\nb"), std::string("a\0b", 3), std::string("   "),
                                    std::string("a\rb"), std::string("a\x1b[2Jb"), std::string("a b"),
                                    std::string("a\tb"), std::string("a\x7f"), std::string("jeton-é")}) {
    enregistrer_jeton(refuse);
    EXPECT_EQ(lire_jeton(), "jeton-fichier");
  }
  effacer_jeton();
  EXPECT_FALSE(fs::exists(banc.fichier()));
  EXPECT_EQ(lire_jeton(), "");
}

TEST(Coffre, OutilQuiEchoueOuSeBloque) {
  Banc banc;
  for (const char* corps : {"exit 1", "sleep 30"}) {
    banc.outil(corps);
    const auto debut = std::chrono::steady_clock::now();
    enregistrer_jeton("jeton-secours");
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 20s);
    EXPECT_EQ(tests::lire(banc.fichier()), "jeton-secours") << corps;
    EXPECT_EQ(lire_jeton(), "jeton-secours") << corps;
    effacer_jeton();
    EXPECT_FALSE(fs::exists(banc.fichier()));
  }
}

TEST(Coffre, OutilQuiReussitRetireLaCopieFichier) {
  Banc banc;
  const fs::path recu = banc.dossier.chemin() / "recu";
  // Stores what it reads, looks it up, clears it; records its arguments.
  banc.outil("echo \"$*\" >> '" + (banc.dossier.chemin() / "argv").string() +
             "'\ncase \"$1\" in\n store) cat > '" + recu.string() + "' ;;\n lookup) cat '" + recu.string() +
             "' 2>/dev/null || exit 1 ;;\n clear) rm -f '" + recu.string() + "' ;;\nesac");
  tests::ecrire(banc.fichier(), "ancienne-copie");
  enregistrer_jeton("jeton-natif");
  EXPECT_FALSE(fs::exists(banc.fichier()));
  EXPECT_EQ(tests::lire(recu), "jeton-natif");
  EXPECT_EQ(lire_jeton(), "jeton-natif");
  tests::ecrire(banc.fichier(), "copie-restante");
  effacer_jeton();
  EXPECT_FALSE(fs::exists(recu));
  EXPECT_FALSE(fs::exists(banc.fichier()));
  EXPECT_EQ(tests::lire(banc.dossier.chemin() / "argv"),
            "store --label=Velquin service velquin account cloud-session\n"
            "lookup service velquin account cloud-session\n"
            "clear service velquin account cloud-session\n");
}

// A session bus with an unlocked keyring, for as long as the object lives; none when this machine
// cannot run them.
class ServiceSecrets {
 public:
  ServiceSecrets() {
    if (!support::chercher_programme("dbus-run-session") ||
        !support::chercher_programme("gnome-keyring-daemon"))
      return;
    // Unlocks a fresh keyring, prints the bus address, then keeps the session alive.
    const std::string script =
        "printf essai | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null "
        "2>&1; echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec sleep 120";
    support::Lancement lancement;
    lancement.argv = {"dbus-run-session", "--", "sh", "-c", script};
    enfant_ = support::lancer_converse(lancement);
    std::string ligne;
    char c = 0;
    while (::read(enfant_.sortie, &c, 1) == 1 && c != '\n') ligne += c;
    adresse_ = ligne;
  }
  ~ServiceSecrets() {
    if (enfant_.pid <= 0) return;
    support::signaler_groupe(enfant_.pid, SIGTERM);
    support::recolter_enfant(enfant_.pid);
    for (int fd : {enfant_.entree, enfant_.sortie, enfant_.erreurs}) ::close(fd);
  }
  ServiceSecrets(const ServiceSecrets&) = delete;
  ServiceSecrets& operator=(const ServiceSecrets&) = delete;
  const std::string& adresse() const { return adresse_; }

 private:
  support::EnfantConverse enfant_;
  std::string adresse_;
};

TEST(Coffre, VraiServiceDeSecrets) {
  ServiceSecrets service;
  if (service.adresse().empty()) GTEST_SKIP() << "pas de bus de session ni de trousseau ici";
  Banc banc;
  const VariableTemporaire bus("DBUS_SESSION_BUS_ADDRESS", service.adresse());
  const auto vrai = support::chercher_programme("secret-tool");
  ASSERT_TRUE(vrai);
  // The real tool, through a wrapper that keeps its argument list: the token must not be in it.
  const fs::path argv = banc.dossier.chemin() / "argv";
  banc.outil("cat /proc/$$/cmdline | tr '\\0' ' ' >> '" + argv.string() + "'; echo >> '" + argv.string() +
             "'\nexec '" + vrai->string() + "' \"$@\"");
  tests::ecrire(banc.fichier(), "copie-perimee");
  enregistrer_jeton("jeton-du-trousseau-8842");
  EXPECT_FALSE(fs::exists(banc.fichier()));
  EXPECT_EQ(lire_jeton(), "jeton-du-trousseau-8842");
  effacer_jeton();
  EXPECT_EQ(lire_jeton(), "");
  const std::string arguments = tests::lire(argv);
  EXPECT_NE(arguments.find("store --label=Velquin service velquin account cloud-session"), std::string::npos);
  EXPECT_EQ(arguments.find("jeton-du-trousseau"), std::string::npos);
}

}  // namespace
}  // namespace velquin::cloud::coffre
