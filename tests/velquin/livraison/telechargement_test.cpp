/*
 * Exercises the downloader against local servers: a plain HTTP fixture for redirects, limits and
 * manifests, then an HTTPS server for certificate checks. Failures are compared by message, so a
 * refused address, a refused redirect, an oversized body and a failed transfer are told apart. The
 * fixture also counts requests, which shows that refused targets are not contacted.
 */
#include "velquin/livraison/telechargement.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "commun/aides_tests.hpp"
#include "serveurs/autorite_test.hpp"
#include "serveurs/serveur_local.hpp"
#include "velquin/livraison/erreur.hpp"

namespace velquin::livraison {
namespace {

// Fixes the exception type to LivraisonError, so that tests compare the message thrown by a call
// with the expected constant.
template <typename Fonction>
std::string message_de(Fonction&& fonction) {
  return tests::message_de<LivraisonError>(std::forward<Fonction>(fonction));
}

// A server on the loopback in plain HTTP, which the policy accepts, for the steps that do not depend
// on TLS.
class Telechargement : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the server and the request count start
  // afresh, which the exact total in the redirect test needs.
  void SetUp() override {
    auto& s = serveur_.serveur();
    s.Get("/fichier",
          [](const httplib::Request&, httplib::Response& r) { r.set_content("contenu", "text/plain"); });
    s.Get("/relative",
          [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/fichier", 302); });
    s.Get("/boucle", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/boucle", 307); });
    s.Get("/dehors", [](const httplib::Request&, httplib::Response& r) {
      r.set_redirect("http://exemple.test/fichier", 301);
    });
    // Read naively, this host is "localhost"; libcurl would connect to exemple.test.
    s.Get("/piege", [](const httplib::Request&, httplib::Response& r) {
      r.set_redirect("http://exemple.test:1?@localhost/fichier", 302);
    });
    s.Get("/absent", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    s.Get("/lourd", [](const httplib::Request&, httplib::Response& r) {
      // The JSON around the x's takes 9 bytes, 7 before and 2 after. With LIMITE_MANIFESTE - 8 of
      // them the body is one byte over the limit, while still being valid JSON.
      r.set_content("{\"a\": \"" + std::string(LIMITE_MANIFESTE - 8, 'x') + "\"}", "application/json");
    });
    s.Get("/tableau",
          [](const httplib::Request&, httplib::Response& r) { r.set_content("[1]", "application/json"); });
    s.Get("/latin1", [](const httplib::Request&, httplib::Response& r) {
      // A lone 0xE9 is "é" in Latin-1 but starts a multi-byte sequence in UTF-8, and the quote
      // that follows cannot continue it.
      r.set_content("{\"a\": \"caf\xe9\"}", "application/json");
    });
    s.Get("/muet", [this](const httplib::Request&, httplib::Response& r) {
      r.set_chunked_content_provider("application/octet-stream",
                                     [this](std::size_t, httplib::DataSink& puits) {
                                       // Five bytes arrive, well under the 100 the test allows,
                                       // and then the response stalls: the failure expected there
                                       // cannot come from the size limit.
                                       puits.write("debut", 5);
                                       serveur_.attendre(std::chrono::seconds(10));
                                       puits.done();
                                       return true;
                                     });
    });
    // Runs before routing, so a request counts whatever its route answers. Returning Unhandled
    // lets the normal handler go on and reply.
    s.set_pre_routing_handler([this](const httplib::Request& requete, httplib::Response&) {
      ++requetes_;
      vus_.push_back(requete.path);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    serveur_.demarrer();
  }

  std::string adresse(const std::string& chemin) const { return serveur_.hote() + chemin; }

  tests::ServeurLocal serveur_;
  // Atomic because the server's threads increment it while the test thread reads it.
  std::atomic<int> requetes_{0};
  std::vector<std::string> vus_;
};

TEST_F(Telechargement, RedirectionsSuiviesSeulementVersDesAdressesAcceptees) {
  EXPECT_EQ(telecharger(adresse("/relative"), 100), "contenu");
  EXPECT_EQ(message_de([&] { telecharger(adresse("/dehors"), 100); }), REDIRECTION_REFUSEE);
  EXPECT_EQ(message_de([&] { telecharger(adresse("/boucle"), 100); }), REDIRECTION_REFUSEE);
  EXPECT_EQ(message_de([&] { telecharger(adresse("/piege"), 100); }), REDIRECTION_REFUSEE);
  EXPECT_EQ(message_de([&] { telecharger("http://exemple.test/fichier", 100); }), ADRESSE_REFUSEE);
  EXPECT_EQ(message_de([&] { telecharger("file:///etc/passwd", 100); }), ADRESSE_REFUSEE);
  EXPECT_EQ(message_de([&] { telecharger(adresse("/fichier").insert(7, "moi@"), 100); }), ADRESSE_REFUSEE);
  // Two for /relative, one each for /dehors and /piege, eleven for the loop: the refused addresses
  // were never asked.
  EXPECT_EQ(requetes_.load(), 15);
}

TEST_F(Telechargement, LimitesEtEchecs) {
  // "contenu" is 7 bytes: a limit of 6 refuses it and a limit of 7 accepts it, so the limit is
  // inclusive.
  EXPECT_EQ(message_de([&] { telecharger(adresse("/fichier"), 6); }), TROP_VOLUMINEUX);
  EXPECT_EQ(telecharger(adresse("/fichier"), 7), "contenu");
  EXPECT_EQ(message_de([&] { telecharger(adresse("/absent"), 100); }), TELECHARGEMENT_IMPOSSIBLE);
  EXPECT_EQ(message_de([&] { telecharger(adresse("/muet"), 100, 1); }), TELECHARGEMENT_IMPOSSIBLE);
  // Once the server has stopped, this address has no listener, so the failure comes from the
  // connection and not from an HTTP status.
  const int port = serveur_.port();
  serveur_.arreter();
  EXPECT_EQ(message_de([&] { telecharger("http://127.0.0.1:" + std::to_string(port) + "/fichier", 100); }),
            TELECHARGEMENT_IMPOSSIBLE);
}

TEST_F(Telechargement, Manifestes) {
  // {"a": "xxx…"} of LIMITE_MANIFESTE + 1 bytes.
  EXPECT_EQ(message_de([&] { telecharger_json(adresse("/lourd")); }), TROP_VOLUMINEUX);
  // Three ways to be unreadable share one message: text that is not JSON, valid JSON whose root is
  // an array, and an object holding invalid UTF-8.
  EXPECT_EQ(message_de([&] { telecharger_json(adresse("/fichier")); }), MANIFESTE_ILLISIBLE);
  EXPECT_EQ(message_de([&] { telecharger_json(adresse("/tableau")); }), MANIFESTE_ILLISIBLE);
  EXPECT_EQ(message_de([&] { telecharger_json(adresse("/latin1")); }), MANIFESTE_ILLISIBLE);
}

// Over HTTPS, with the certificate of a test authority that the program is told to trust.
TEST(TelechargementHttps, CertificatVerifieEtRedirectionsControlees) {
  const tests::DossierTemporaire dossier;
  const tests::AutoriteTest autorite(dossier.chemin());
  tests::ServeurLocal serveur(autorite);
  auto& s = serveur.serveur();
  s.Get("/fichier",
        [](const httplib::Request&, httplib::Response& r) { r.set_content("sûr", "text/plain"); });
  // A relative redirect keeps the https scheme and the same host, so it is followed, unlike the
  // one below, which leaves for plain HTTP.
  s.Get("/ici", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/fichier", 308); });
  s.Get("/en-clair", [](const httplib::Request&, httplib::Response& r) {
    r.set_redirect("http://exemple.test/fichier", 302);
  });
  serveur.demarrer();
  {
    // The inner block limits this setting to the two requests that must get past the certificate
    // check. The redirect refusal below therefore comes after a successful TLS connection.
    const tests::VariableTemporaire ca("VELQUIN_CA_FILE", autorite.certificat_ca().string());
    EXPECT_EQ(telecharger(serveur.hote() + "/ici", 100), "sûr");
    EXPECT_EQ(message_de([&] { telecharger(serveur.hote() + "/en-clair", 100); }), REDIRECTION_REFUSEE);
  }
  // Trusting another authority only, the peer is refused: verification is never turned off.
  std::filesystem::create_directory(dossier.chemin() / "autre");
  const tests::AutoriteTest autre(dossier.chemin() / "autre");
  const tests::VariableTemporaire ca("VELQUIN_CA_FILE", autre.certificat_ca().string());
  EXPECT_EQ(message_de([&] { telecharger(serveur.hote() + "/fichier", 100); }), TELECHARGEMENT_IMPOSSIBLE);
}

}  // namespace
}  // namespace velquin::livraison
