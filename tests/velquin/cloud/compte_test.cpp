// The account subcommands (login, logout, status) against the cloud fixture, in this process.
#include "velquin/cloud/compte.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "commun/aides_tests.hpp"
#include "serveurs/fixture_cloud.hpp"
#include "velquin/cloud/client_cloud.hpp"
#include "velquin/reglages/environnement.hpp"

namespace velquin::cloud {
namespace {

using support::Json;
using tests::VariableTemporaire;

// Member order matters: the variables take their values from `service` and `maison`, so those two
// are declared first, and being destroyed last they outlive the variables pointing at them.
struct BancCompte {
  tests::FixtureCloud service;
  tests::DossierTemporaire maison;
  VariableTemporaire home{"HOME", maison.chemin().string()};
  VariableTemporaire coffre{"VELQUIN_SECRET_STORE", "file"};
  VariableTemporaire jeton{"VELQUIN_CLOUD_TOKEN", std::nullopt};
  VariableTemporaire url{"VELQUIN_CLOUD_URL", service.hote()};
  VariableTemporaire ca{"VELQUIN_CA_FILE", service.fichier_ca()};
  // No browser here: the opener is looked up on an empty search path.
  VariableTemporaire path{"PATH", maison.chemin().string()};

  // Runs one subcommand on a string stream and pairs its exit code with its whole output, so a
  // test can compare both at once.
  std::pair<int, std::string> operator()(int (*commande)(std::ostream&)) {
    std::ostringstream sortie;
    const int code = commande(sortie);
    return {code, sortie.str()};
  }
};

TEST(Compte, ConnexionParAppareil) {
  BancCompte banc;
  // Two polls answer "pending" and the third succeeds, well within the 30 allowed for expiry;
  // hence the count of 3 below.
  banc.service.definir_appareil(2, 1, 30);
  const auto [code, texte] = banc(cloud::connexion);
  EXPECT_EQ(code, 0) << texte;
  EXPECT_EQ(texte,
            "Ouverture du navigateur pour autoriser Velquin.\n" + banc.service.hote() +
                "/activer?code=WXYZ\nEn attente de validation…\n✓ Connexion réussie\nada@exemple.fr\n");
  EXPECT_EQ(banc.service.nb_sondages(), 3u);
  EXPECT_EQ(cloud::lire_session()["email"], "ada@exemple.fr");
  const std::string jeton = cloud::jeton_cloud();
  EXPECT_FALSE(jeton.empty());
  // The token must never be printed, since terminal output may be kept or shared.
  EXPECT_EQ(texte.find(jeton), std::string::npos);
  EXPECT_EQ(banc(cloud::statut).second, "Velquin " + reglages::version() + "\nAPI : " + banc.service.hote() +
                                            "\nSession : ada@exemple.fr\n");
  // Revoking on the service leaves the local session in place, so status has to learn of it by
  // asking; it still exits with 0.
  banc.service.revoquer(jeton);
  EXPECT_EQ(banc(cloud::statut),
            std::make_pair(0, "Velquin " + reglages::version() + "\nAPI : " + banc.service.hote() +
                                  "\nSession expirée. Relancez velquin login.\n"));
}

TEST(Compte, ConnexionRefusee) {
  struct Cas {
    int attentes;
    int expires_in;
    std::string verification;
    const char* fin;
  };
  // The first row has no pending polls, so only its verification address can make the login fail.
  // The second needs five pending polls but expires after 1, so the deadline comes first.
  const Cas cas[] = {
      {0, 30, "http://exemple.fr/activer", "Réponse de connexion inattendue.\n"},
      {5, 1, "", "Délai dépassé. Relancez velquin login.\n"},
  };
  for (const auto& c : cas) {
    BancCompte banc;
    // Written before the login attempt, so that the last check can tell a kept session from one
    // erased or overwritten.
    tests::ecrire(banc.maison.chemin() / ".velquin" / "cloud-session.json",
                  R"({"email": "avant@exemple.fr"})");
    banc.service.definir_appareil(c.attentes, 1, c.expires_in, c.verification);
    const auto [code, texte] = banc(cloud::connexion);
    EXPECT_EQ(code, 1);
    // Only the ending is compared, because the text before it differs with how far the login got.
    EXPECT_TRUE(texte.ends_with(c.fin)) << texte;
    EXPECT_EQ(cloud::lire_session()["email"], "avant@exemple.fr");  // an earlier session stays
  }
}

TEST(Compte, DeconnexionEtStatutSansService) {
  BancCompte banc;
  cloud::ecrire_session(Json{{"token", banc.service.creer_jeton()}, {"email", "ada@exemple.fr"}});
  const std::string hote = banc.service.hote();
  // Replaces the bench's address only after the session is saved; from here on each command meets
  // a port where the connection fails.
  const VariableTemporaire mort("VELQUIN_CLOUD_URL", "http://127.0.0.1:1");
  // An unreachable service proves nothing about the token, so status still shows the saved address
  // and keeps the session, unlike the revoked case above.
  EXPECT_EQ(banc(cloud::statut).second,
            "Velquin " + reglages::version() +
                "\nAPI : http://127.0.0.1:1\nSession : ada@exemple.fr\nAPI momentanément "
                "injoignable. La session locale est conservée.\n");
  // Logging out must succeed offline: both the session file and the vault's token file go, even
  // though the service can't be told.
  EXPECT_EQ(banc(cloud::deconnecter), std::make_pair(0, std::string("Session fermée.\n")));
  EXPECT_FALSE(std::filesystem::exists(banc.maison.chemin() / ".velquin" / "cloud-session.json"));
  EXPECT_FALSE(std::filesystem::exists(banc.maison.chemin() / ".velquin" / "cloud-token"));
  // With no session left, status suggests the login command and no longer reports the service as
  // unreachable.
  EXPECT_EQ(banc(cloud::statut).second,
            "Velquin " + reglages::version() +
                "\nAPI : http://127.0.0.1:1\nSession : non connecté\nCommande : velquin login\n");
}

}  // namespace
}  // namespace velquin::cloud
