#include "velquin/support/politique_adresse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquin::support {
namespace {

TEST(PolitiqueAdresse, HttpsPartoutHttpSeulementVersCetteMachine) {
  struct Cas {
    std::string adresse;
    bool autorisee;
  };
  const std::vector<Cas> cas = {
      // What a reading of our own took for the host is not where libcurl connects: the host before
      // "?" or "#" is judged, here another machine...
      {"http://exemple.test:8080?@localhost/latest.json", false},
      {"http://exemple.test:8080#@127.0.0.1", false},
      {"http://exemple.test\\@127.0.0.1/", false},
      {"http://127.0.0.1@exemple.test/a", false},
      // ...and here this one, in 127.0.0.0/8: still loopback.
      {"http://127.0.0.2:8080?@localhost", true},
      {"https://a@b@evil.exemple/", false},
      // A user part, even empty or pointing here, has no place in these addresses.
      {"http://moi@127.0.0.1/a", false},
      {"http://moi:secret@localhost/a", false},
      {"http://@localhost/a", false},
      {"http://;options@localhost/a", false},
      {"https://moi@exemple.test/", false},
      // Loopback: localhost, 127.0.0.0/8 in every form libcurl accepts, ::1.
      {"http://localhost:8080/a", true},
      {"http://LOCALHOST/a", true},
      {"http://%6cocalhost/a", true},
      {"http://127.0.0.1:8080/a", true},
      {"http://127.1.2.3/a", true},
      {"http://127.1/a", true},
      {"http://0x7f000001/a", true},
      {"http://2130706433/a", true},
      {"http://[::1]:9000/a", true},
      {"http://[0:0:0:0:0:0:0:1]/a", true},
      // Not loopback, or not surely.
      {"http://0.0.0.0/a", false},
      {"http://0/a", false},
      {"http://128.0.0.1/a", false},
      {"http://[::]/a", false},
      {"http://[::2]/a", false},
      {"http://[::ffff:127.0.0.1]/a", false},
      {"http://[::1%25eth0]/a", false},
      {"http://localhost.evil.com/a", false},
      {"http://user@127.0.0.1.evil/a", false},
      {"http://localhost./a", false},
      {"http://sous.localhost/a", false},
      {"http://127.0.0.1.nip.io/a", false},
      {"http://exemple.test/a", false},
      // The scheme, whatever its case, is what libcurl will speak.
      {"HTTP://127.0.0.1/a", true},
      {"HTTP://exemple.test/a", false},
      {"HTTPS://exemple.test/a", true},
      {"HtTpS://exemple.test:8443/a?b#c", true},
      {"https://exemple.test", true},
      {"https://127.0.0.2/a", true},
      {"https://[2001:db8::1]/a", true},
      {"ftp://127.0.0.1/a", false},
      {"file:///etc/passwd", false},
      {"gopher://localhost/", false},
      // What libcurl cannot parse, or would guess a scheme for.
      {"localhost:8080", false},
      {"127.0.0.1/a", false},
      {"//localhost/a", false},
      {"http://127.0.0.1:99999/a", false},
      {"http://[::1/a", false},
      {"http://exemple .test/a", false},
      {"http://127.0.0.1/a\x1b]52;c;ZXZpbA==\x07", false},
      {std::string("http://localhost\0.evil/a", 24), false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cas) EXPECT_EQ(adresse_autorisee(c.adresse), c.autorisee) << c.adresse;
}

TEST(PolitiqueAdresse, HttpsSeulementPourUnFichierAInstaller) {
  const struct {
    std::string adresse;
    bool autorisee;
  } cas[] = {
      {"https://exemple.test/a", true},      {"HTTPS://127.0.0.1/a", true},
      {"http://127.0.0.1/a", false},         {"http://localhost/a", false},
      {"https://moi@exemple.test/a", false}, {"ftp://exemple.test/a", false},
      {"//exemple.test/a", false},
  };
  for (const auto& c : cas) EXPECT_EQ(adresse_https(c.adresse), c.autorisee) << c.adresse;
}

TEST(PolitiqueAdresse, HoteCommeLibcurlLeLit) {
  const auto lue = lire_adresse("HTTP://Moi@[0:0::1]:80/x?y=@z#@w");
  ASSERT_TRUE(lue.has_value());
  EXPECT_EQ(lue->schema, "http");
  EXPECT_EQ(lue->hote, "::1");
  EXPECT_TRUE(lue->identifiants);
  const auto normalisee = lire_adresse("http://0177.0.0.1:1?@exemple.test");
  ASSERT_TRUE(normalisee.has_value());
  EXPECT_EQ(normalisee->hote, "127.0.0.1");
  EXPECT_FALSE(normalisee->identifiants);
  EXPECT_FALSE(lire_adresse("sans schéma").has_value());
}

}  // namespace
}  // namespace velquin::support
