#include "velquin/support/json.hpp"

#include <gtest/gtest.h>

namespace velquin::support {
namespace {

TEST(EcrireJson, FormeDesResultatsDOutil) {
  const Json valeur =
      Json::parse(R"({"z": 1, "a": [true, null, 2.5, "é\n\"\u0001"], "m": {"b": {}, "a": []}})");
  EXPECT_EQ(ecrire_json(valeur),
            "{\"z\": 1, \"a\": [true, null, 2.5, \"é\\n\\\"\\u0001\"], \"m\": {\"b\": {}, \"a\": []}}");
  EXPECT_EQ(ecrire_json_ascii(Json{{"error", "outil inconnu: é😀"}}),
            R"({"error": "outil inconnu: \u00e9\ud83d\ude00"})");
  EXPECT_EQ(ecrire_json_trie(valeur),
            "{\"a\": [true, null, 2.5, \"é\\n\\\"\\u0001\"], \"m\": {\"a\": [], \"b\": {}}, \"z\": 1}");
  // Invalid UTF-8 never makes the writer throw.
  EXPECT_EQ(ecrire_json(Json("a\xff"
                             "b")),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

TEST(LireJson, ValeurEntiereOuRien) {
  EXPECT_EQ(lire_json(" [1, 2] ")->size(), 2u);
  EXPECT_FALSE(lire_json("{\"a\": 1} reste"));
  EXPECT_FALSE(lire_json(""));
  EXPECT_FALSE(lire_objet("[1]"));
  EXPECT_TRUE(lire_objet("{}"));
  EXPECT_EQ(texte_de(Json("brut")), "brut");
  EXPECT_EQ(texte_de(Json{{"k", "v"}}), R"({"k": "v"})");
}

}  // namespace
}  // namespace velquin::support
