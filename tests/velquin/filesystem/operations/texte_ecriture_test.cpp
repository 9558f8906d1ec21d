/*
 * Checks how text reaches the disk: ecrire_atomique replaces a file as a whole, ajouter_a_la_fin
 * extends it, cible_des_liens finds the file behind a chain of links, and verrouiller lets one
 * thread at a time work on it. After a write, the tests look at the content and the rights, and
 * list the folder, because a replacement that goes through a temporary file must leave none
 * behind, even when it fails.
 */
#include "velquin/filesystem/operations/texte_ecriture.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "commun/aides_tests.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"

namespace velquin::filesystem::operations {
namespace {

namespace fs = std::filesystem;

class Ecriture : public ::testing::Test {
 protected:
  // The folder is resolved first, as the temporary folder may itself be reached through a link;
  // otherwise the comparison with the result of cible_des_liens could fail.
  fs::path chemin(const std::string& nom) const { return resoudre_absolu(dossier_.chemin()) / nom; }

  void ecrire(const std::string& nom, const std::string& octets) const { tests::ecrire(chemin(nom), octets); }
  std::string lire(const std::string& nom) const { return tests::lire(chemin(nom)); }

  // What the folder holds, sorted: a temporary file left behind shows here.
  std::vector<std::string> noms() const {
    std::vector<std::string> resultat;
    for (const auto& entree : fs::directory_iterator(dossier_.chemin()))
      resultat.push_back(entree.path().filename().string());
    std::sort(resultat.begin(), resultat.end());
    return resultat;
  }

  tests::DossierTemporaire dossier_;
};

using Noms = std::vector<std::string>;

TEST_F(Ecriture, RemplaceEnGardantLesDroits) {
  // Longer than the new content, so an overwrite that didn't shorten the file would leave a
  // visible tail.
  ecrire("f.txt", "ancien contenu plus long");
  fs::permissions(chemin("f.txt"), fs::perms(0640));
  ecrire_atomique(chemin("f.txt"), "neuf");
  EXPECT_EQ(lire("f.txt"), "neuf");
  EXPECT_EQ(fs::status(chemin("f.txt")).permissions(), fs::perms(0640));
  EXPECT_EQ(noms(), Noms{"f.txt"});
}

TEST_F(Ecriture, NouveauFichierSelonLeMasque) {
  // The mask belongs to the whole process, so it is put back before the checks. With 022, the
  // usual 0666 of a new file becomes 0644.
  const mode_t masque = ::umask(022);
  ecrire_atomique(chemin("neuf.txt"), "x");
  ::umask(masque);
  EXPECT_EQ(fs::status(chemin("neuf.txt")).permissions(), fs::perms(0644));
  EXPECT_EQ(noms(), Noms{"neuf.txt"});
}

TEST_F(Ecriture, LeLienResteUnLien) {
  const struct {
    const char* nom;
    std::vector<std::pair<std::string, std::string>> liens;  // name, target
    std::string cible;
  } cas[] = {
      {"relatif", {{"lien", "vrai.txt"}}, "vrai.txt"},
      {"en chaîne", {{"lien", "milieu"}, {"milieu", "sous/vrai.txt"}}, "sous/vrai.txt"},
      {"absolu vers une cible absente", {{"lien", "@/sous/neuf.txt"}}, "sous/neuf.txt"},
  };
  for (const auto& [nom, liens, cible] : cas) {
    // The cases share one folder, so it is emptied before each of them.
    for (const auto& entree : fs::directory_iterator(dossier_.chemin())) fs::remove_all(entree.path());
    fs::create_directory(chemin("sous"));
    // The last case leaves its target missing: the write must create the file where the link
    // points, not replace the link.
    if (cible != "sous/neuf.txt") ecrire(cible, "avant");
    // A leading @ stands for the test's folder and makes the link absolute: "@/sous/neuf.txt"
    // drops two characters and becomes the full path of sous/neuf.txt.
    for (const auto& [lien, vers] : liens)
      fs::create_symlink(vers.front() == '@' ? chemin(vers.substr(2)) : fs::path(vers), chemin(lien));
    ecrire_atomique(chemin("lien"), "après");
    EXPECT_EQ(lire(cible), "après") << nom;
    for (const auto& [lien, vers] : liens) EXPECT_TRUE(fs::is_symlink(chemin(lien))) << nom << " " << lien;
    EXPECT_EQ(cible_des_liens(chemin("lien")), chemin(cible)) << nom;
    ajouter_a_la_fin(chemin("lien"), "+");
    EXPECT_EQ(lire(cible), "après+") << nom;
  }
}

TEST_F(Ecriture, EchecSansResteNiDegat) {
  fs::create_directory(chemin("dossier"));
  EXPECT_THROW(ecrire_atomique(chemin("dossier"), "x"), std::system_error);
  EXPECT_THROW(ecrire_atomique(chemin("absent/f.txt"), "x"), std::system_error);
  // A link to itself never leads to a file, so the search for its target must end in an error and
  // not go on for ever.
  fs::create_symlink("boucle", chemin("boucle"));
  EXPECT_THROW(ecrire_atomique(chemin("boucle"), "x"), std::system_error);
  EXPECT_EQ(noms(), (Noms{"boucle", "dossier"}));
}

// A write that fails half-way (here at the size limit, as on a full disk) must leave the old content
// whole: with a write in place the file would already be truncated.
TEST_F(Ecriture, EcritureInterrompueGardeLAncienContenu) {
  ecrire("f.txt", "ancien");
  // In the child of the death test: the size limit applies to this process only.
  const auto essai = [this] {
    ::signal(SIGXFSZ, SIG_IGN);
    // The write of 1000 bytes passes the limit of 64. As SIGXFSZ is ignored, the process isn't
    // killed and the write fails with EFBIG.
    const rlimit limite{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limite);
    int code = -1;
    try {
      ecrire_atomique(chemin("f.txt"), std::string(1000, 'x'));
    } catch (const std::system_error& e) {
      code = e.code().value();
    }
    // The child reports through its exit code, since the result of an EXPECT made there wouldn't
    // reach the parent.
    std::exit(code == EFBIG && lire("f.txt") == "ancien" && noms() == Noms{"f.txt"} ? 0 : 1);
  };
  EXPECT_EXIT(essai(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Ecriture, UnVerrouParFichierMemeParUnLien) {
  ecrire("vrai.txt", "");
  fs::create_symlink("vrai.txt", chemin("lien"));
  std::atomic<bool> pris{false};
  // Declared outside the block so that the lock is released before the thread is joined. Inside
  // it, after the lock, its destructor would wait for a thread that is itself waiting for the
  // lock.
  std::jthread autre;
  {
    const auto verrou = verrouiller(chemin("lien"));
    autre = std::jthread([&] {
      const auto le_mien = verrouiller(chemin("vrai.txt"));
      pris = true;
    });
    // Leaves the other thread time to reach the lock. One that starts late can't make the check
    // fail, as pris is then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(pris);
  }
  autre.join();
  EXPECT_TRUE(pris);
}

}  // namespace
}  // namespace velquin::filesystem::operations
