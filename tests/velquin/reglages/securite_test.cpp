// The safety switches: which environment words count, which option wins, and what is really in force
// on this machine (bubblewrap installed) and on one without any sandbox program.
#include "velquin/reglages/securite.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commun/aides_tests.hpp"
#include "velquin/filesystem/operations/sandbox.hpp"

namespace velquin::reglages {
namespace {

using tests::VariableTemporaire;
using Valeur = std::optional<std::string>;

TEST(Securite, DemandeDeSandbox) {
  struct Cas {
    bool sandbox;
    bool no_sandbox;
    Valeur variable;
    std::optional<bool> attendu;
  };
  const Cas cas[] = {
      {true, true, std::nullopt, false}, {true, false, "off", true},
      {false, true, "1", false},         {false, false, " OFF ", false},
      {false, false, "Yes", true},       {false, false, "maybe", std::nullopt},
      {false, false, "", std::nullopt},  {false, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cas) {
    const VariableTemporaire variable("VELQUIN_SANDBOX", c.variable);
    EXPECT_EQ(reglages::sandbox_demande(c.sandbox, c.no_sandbox), c.attendu)
        << c.sandbox << c.no_sandbox << " " << c.variable.value_or("(absente)");
  }
}

TEST(Securite, PreferenceReseauEtLectureSeule) {
  struct Preference {
    std::string option;
    Valeur variable;
    Valeur attendu;
  };
  const Preference preferences[] = {
      {"auto", "docker", "docker"},         {"podman", "docker", "podman"},
      {" BWRAP ", std::nullopt, "bwrap"},   {"auto", " Auto ", std::nullopt},
      {"auto", std::nullopt, std::nullopt}, {"", "zorglub", "zorglub"},
  };
  for (const auto& p : preferences) {
    const VariableTemporaire variable("VELQUIN_SANDBOX_BACKEND", p.variable);
    EXPECT_EQ(reglages::sandbox_backend_demande(p.option), p.attendu) << p.option;
  }
  struct Reseau {
    bool no_net;
    Valeur variable;
    bool attendu;
  };
  const Reseau reseaux[] = {{false, std::nullopt, true},
                            {false, "2", true},
                            {false, "off", false},
                            {true, "1", false},
                            {false, "No", false}};
  for (const auto& r : reseaux) {
    const VariableTemporaire variable("VELQUIN_SANDBOX_NETWORK", r.variable);
    EXPECT_EQ(reglages::sandbox_network_autorise(r.no_net), r.attendu) << r.variable.value_or("(absente)");
  }
  struct LectureSeule {
    bool option;
    Valeur variable;
    bool attendu;
  };
  const LectureSeule lectures[] = {
      {false, "TRUE", true}, {false, "y", false}, {true, "0", true}, {false, std::nullopt, false}};
  for (const auto& l : lectures) {
    const VariableTemporaire variable("VELQUIN_READ_ONLY", l.variable);
    EXPECT_EQ(reglages::lecture_seule_demandee(l.option), l.attendu) << l.variable.value_or("(absente)");
  }
}

TEST(Securite, SandboxEnVigueurAvecBubblewrap) {
  if (!filesystem::operations::bwrap_disponible()) GTEST_SKIP() << "bwrap absent";
  const VariableTemporaire backend("VELQUIN_SANDBOX_BACKEND", std::nullopt);
  {
    const VariableTemporaire variable("VELQUIN_SANDBOX", std::nullopt);
    const reglages::Interrupteurs automatique = reglages::resoudre_interrupteurs({});
    EXPECT_TRUE(automatique.sandbox_effectif);
    EXPECT_EQ(automatique.libelle_sandbox, "bwrap");
    const reglages::Interrupteurs refuse = reglages::resoudre_interrupteurs({.no_sandbox = true});
    EXPECT_FALSE(refuse.sandbox_effectif);
    EXPECT_EQ(refuse.libelle_sandbox, "");
  }
  const VariableTemporaire variable("VELQUIN_SANDBOX", "false");
  EXPECT_FALSE(reglages::sandbox_effectif(std::nullopt, std::nullopt));
  EXPECT_TRUE(reglages::sandbox_effectif(true, std::nullopt)) << "--sandbox wins over the variable";
}

TEST(Securite, SandboxForceSansAucunBackend) {
  tests::DossierTemporaire vide;
  const VariableTemporaire path("PATH", vide.chemin().string());
  const VariableTemporaire variable("VELQUIN_SANDBOX", std::nullopt);
  const reglages::Interrupteurs force =
      reglages::resoudre_interrupteurs({.read_only = true, .sandbox = true, .sandbox_no_net = true});
  EXPECT_TRUE(force.read_only);
  EXPECT_EQ(force.options_sandbox.sandbox, true);
  EXPECT_FALSE(force.options_sandbox.sandbox_network);
  EXPECT_FALSE(force.sandbox_effectif);
  EXPECT_EQ(force.libelle_sandbox, "");
}

}  // namespace
}  // namespace velquin::reglages
