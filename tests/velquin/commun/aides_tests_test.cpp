#include "commun/aides_tests.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <system_error>

namespace velquin::tests {
namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;

TEST(DossierTemporaire, DisparaitAvecSonContenu) {
  std::filesystem::path chemin;
  {
    DossierTemporaire dossier;
    chemin = dossier.chemin();
    ASSERT_TRUE(std::filesystem::is_directory(chemin));
    std::filesystem::create_directories(chemin / "a" / "b");
    std::ofstream(chemin / "a" / "b" / "f.txt") << "x";
  }
  EXPECT_FALSE(std::filesystem::exists(chemin));
}

TEST(ExecuterProcessus, FluxEnvironnementEtStatut) {
  const std::string mega(1 << 20, 'm');
  struct Cas {
    const char* nom;
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> a_retirer;
    std::string entree;
    ResultatProcessus attendu;
  };
  // clang-format off
  const Cas cas[] = {
      {"flux séparés", {"sh", "-c", "echo sortie; echo erreur >&2; exit 3"}, {}, {}, "", {3, "sortie\n", "erreur\n"}},
      {"entrée puis fin de fichier", {"cat"}, {}, {}, "abc é", {0, "abc é", ""}},
      // Both directions at once, each far over a pipe's buffer: a naive read or write order deadlocks.
      {"gros volumes", {"sh", "-c", "cat; printf '%1048576s' '' >&2"}, {}, {}, mega,
       {0, mega, std::string(1 << 20, ' ')}},
      // The child leaves without reading: the write must fail quietly, not kill this binary by SIGPIPE.
      {"entrée ignorée", {"true"}, {}, {}, mega, {0, "", ""}},
      {"variables", {"sh", "-c", "printf '%s|%s' \"$V_AJOUT\" \"${HOME-absent}\""}, {{"V_AJOUT", "1"}}, {"HOME"}, "",
       {0, "1|absent", ""}},
      {"tué par un signal", {"sh", "-c", "kill -TERM $$"}, {}, {}, "", {128 + 15, "", ""}},
  };
  // clang-format on
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const ResultatProcessus r = executer_processus(c.argv, c.env, c.entree, 30s, {}, c.a_retirer);
    EXPECT_EQ(r.statut, c.attendu.statut);
    // Compared without EXPECT_EQ, whose report would print megabytes.
    EXPECT_TRUE(r.sortie == c.attendu.sortie) << r.sortie.size() << " octets : " << r.sortie.substr(0, 200);
    EXPECT_TRUE(r.erreurs == c.attendu.erreurs)
        << r.erreurs.size() << " octets : " << r.erreurs.substr(0, 200);
  }
}

TEST(ExecuterProcessus, DossierDeTravail) {
  DossierTemporaire dossier;
  const auto r = executer_processus({"pwd", "-P"}, {}, "", 30s, dossier.chemin());
  EXPECT_EQ(r.sortie, std::filesystem::canonical(dossier.chemin()).string() + "\n");
}

TEST(ExecuterProcessus, ProgrammeIntrouvable) {
  EXPECT_THROW(executer_processus({"/nonexistent/programme"}, {}), std::system_error);
}

TEST(ExecuterProcessus, DelaiDepasseTueLeGroupe) {
  const auto debut = Horloge::now();
  // The background sleep holds stdout too: only a kill of the whole group ends the wait.
  const auto r = executer_processus({"sh", "-c", "echo parti; sleep 30 & sleep 30"}, {}, "", 300ms);
  EXPECT_EQ(r.statut, -1);
  EXPECT_EQ(r.sortie, "parti\n");
  EXPECT_LT(Horloge::now() - debut, 5s);
}

TEST(ExecuterProcessus, SigintApresUnDelai) {
  const auto debut = Horloge::now();
  // A background job of a script ignores SIGINT: the trap ends it, or it would hold stdout open.
  const auto r =
      executer_processus({"sh", "-c", "trap 'echo interrompu; kill $!; exit 7' INT; sleep 30 & wait"}, {}, "",
                         30s, {}, {}, 200ms);
  EXPECT_EQ(r.statut, 7);
  EXPECT_EQ(r.sortie, "interrompu\n");
  EXPECT_GE(Horloge::now() - debut, 200ms);
  EXPECT_LT(Horloge::now() - debut, 5s);
}

}  // namespace
}  // namespace velquin::tests
