// The session file, the service address and token in use, and one JSON request.
#include "velquin/cloud/client_cloud.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commun/aides_tests.hpp"
#include "serveurs/fixture_cloud.hpp"
#include "velquin/cloud/coffre.hpp"

namespace velquin::cloud {
namespace {

using support::Json;
using tests::VariableTemporaire;

// A HOME of its own, the file vault, and no address or token from the environment.
struct Maison {
  tests::DossierTemporaire dossier;
  VariableTemporaire home{"HOME", dossier.chemin().string()};
  VariableTemporaire url{"VELQUIN_CLOUD_URL", std::nullopt};
  VariableTemporaire jeton{"VELQUIN_CLOUD_TOKEN", std::nullopt};
  VariableTemporaire coffre{"VELQUIN_SECRET_STORE", "file"};
  std::filesystem::path session() const { return dossier.chemin() / ".velquin" / "cloud-session.json"; }
};

unsigned mode(const std::filesystem::path& chemin) {
  struct stat etat {};
  return ::stat(chemin.c_str(), &etat) == 0 ? etat.st_mode & 0777 : 0;
}

TEST(ClientCloud, AdresseDuService) {
  Maison maison;
  EXPECT_EQ(cloud::url_cloud(), cloud::URL_CLOUD_PUBLIQUE);
  // A session kept from a test on this machine: rewritten with the public address.
  tests::ecrire(maison.session(), R"({"email": "a@b.c", "api_url": "http://127.0.0.1:8123/"})");
  EXPECT_EQ(cloud::url_cloud(), cloud::URL_CLOUD_PUBLIQUE);
  EXPECT_EQ(cloud::lire_session(),
            Json::parse(R"({"email": "a@b.c", "api_url": "https://cloud.velquin.dev"})"));
  EXPECT_EQ(mode(maison.session()), 0600u);
  tests::ecrire(maison.session(), R"({"api_url": "https://autre.exemple/"})");
  EXPECT_EQ(cloud::url_cloud(), "https://autre.exemple");
  const VariableTemporaire env("VELQUIN_CLOUD_URL", "  https://env.exemple/// ");
  EXPECT_EQ(cloud::url_cloud(), "https://env.exemple");
  // Unreadable or non-object files read as {}.
  tests::ecrire(maison.session(), "[1, 2]");
  EXPECT_EQ(cloud::lire_session(), Json::object());
}

TEST(ClientCloud, JetonEnUsage) {
  Maison maison;
  EXPECT_EQ(cloud::jeton_cloud(), "");
  // A legacy session file: the token moves to the vault on the first lookup and leaves the file.
  tests::ecrire(maison.session(), R"({"email": "a@b.c", "token": " ancien-jeton "})");
  EXPECT_EQ(cloud::jeton_cloud(), "ancien-jeton");
  EXPECT_EQ(cloud::lire_session(), Json::parse(R"({"email": "a@b.c"})"));
  EXPECT_EQ(cloud::coffre::lire_jeton(), "ancien-jeton");
  const VariableTemporaire env("VELQUIN_CLOUD_TOKEN", "  du-env ");
  EXPECT_EQ(cloud::jeton_cloud(), "du-env");
}

TEST(ClientCloud, SessionEcriteSansLeJetonEtOubliee) {
  Maison maison;
  cloud::ecrire_session(Json{{"token", " secret-42 "}, {"email", "a@b.c"}, {"api_url", "https://x.exemple"}});
  EXPECT_EQ(cloud::lire_session(), Json::parse(R"({"email": "a@b.c", "api_url": "https://x.exemple"})"));
  EXPECT_EQ(tests::lire(maison.session()).find("secret-42"), std::string::npos);
  EXPECT_EQ(cloud::jeton_cloud(), "secret-42");
  EXPECT_EQ(mode(maison.session().parent_path()), 0700u);
  cloud::oublier_session();
  EXPECT_FALSE(std::filesystem::exists(maison.session()));
  EXPECT_EQ(cloud::jeton_cloud(), "");
  cloud::oublier_session();  // nothing left to remove: fine
}

TEST(ClientCloud, AppelJson) {
  tests::FixtureCloud service(Json::array());
  const VariableTemporaire ca("VELQUIN_CA_FILE", service.fichier_ca());
  const cloud::OptionsAppel ici{.base_url = service.hote(), .delai = std::chrono::seconds(5)};
  auto reponse = appel_cloud(
      "POST", "/api/auth/login",
      Json{{"email", tests::FixtureCloud::EMAIL}, {"password", tests::FixtureCloud::MOT_DE_PASSE}}, "", ici);
  EXPECT_EQ(reponse.status, 200);
  EXPECT_EQ((*reponse.corps)["user"]["email"], tests::FixtureCloud::EMAIL);
  reponse = appel_cloud("GET", "/api/auth/me", std::nullopt, "faux", ici);
  EXPECT_EQ(reponse.status, 401);
  const cloud::CloudError erreur = cloud::erreur_de_reponse(reponse.status, reponse.corps);
  EXPECT_STREQ(erreur.what(), "Session expirée");
  EXPECT_EQ(erreur.code(), "auth_required");
  EXPECT_EQ(erreur.status(), 401);
  // A body that is not JSON becomes its message; an empty one is nothing.
  reponse = appel_cloud("GET", "/inconnu", std::nullopt, "", ici);
  EXPECT_EQ(reponse.status, 404);
  EXPECT_FALSE(reponse.corps.has_value());
  EXPECT_STREQ(cloud::erreur_de_reponse(503, Json{{"message", "<html>"}}).what(), "<html>");
  EXPECT_STREQ(cloud::erreur_de_reponse(400, Json::array()).what(), "Erreur Cloud (400)");
  EXPECT_EQ(cloud::erreur_de_reponse(400, Json::array()).code(), "cloud_error");
  try {
    cloud::appel_cloud("GET", "/api/auth/me", std::nullopt, "",
                       {.base_url = "http://127.0.0.1:1", .delai = std::chrono::seconds(2)});
    ADD_FAILURE();
  } catch (const cloud::CloudError& e) {
    EXPECT_EQ(e.code(), "cloud_unreachable");
    EXPECT_TRUE(std::string(e.what()).starts_with("Velquin Cloud est injoignable (")) << e.what();
  }
}

}  // namespace
}  // namespace velquin::cloud
