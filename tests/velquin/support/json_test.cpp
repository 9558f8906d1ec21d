#include "velquin/support/json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

TEST(LireJson, ChampsDUnObjet) {
  const Json objet = Json::parse(R"({"texte": "a", "nombre": 2, "nul": null, "liste": [1]})");
  const struct {
    Json valeur;
    const char* cle;
    std::string texte;   // texte_champ(valeur, cle, "?")
    std::string chaine;  // chaine_champ(valeur, cle, "?")
  } cas[] = {
      {objet, "texte", "a", "a"},
      {objet, "nombre", "2", "?"},
      {objet, "nul", "?", "?"},
      {objet, "liste", "[1]", "?"},
      {objet, "absent", "?", "?"},
      {Json("texte"), "texte", "?", "?"},
      {Json::array({objet}), "texte", "?", "?"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(texte_champ(c.valeur, c.cle, "?"), c.texte) << c.cle << " dans " << ecrire_json(c.valeur);
    EXPECT_EQ(chaine_champ(c.valeur, c.cle, "?"), c.chaine) << c.cle << " dans " << ecrire_json(c.valeur);
  }
  EXPECT_EQ(champ_objet(objet, "nul"), &objet["nul"]);
  EXPECT_EQ(champ_objet(objet, "absent"), nullptr);
}

TEST(LireJson, VeriteEtInterrupteurs) {
  const struct {
    Json valeur;
    bool vrai;
    std::optional<bool> interrupteur;
  } cas[] = {
      {Json(), false, std::nullopt},
      {Json(true), true, true},
      {Json(false), false, false},
      {Json(0), false, false},
      {Json(0.0), false, false},
      {Json(-2), true, true},
      {Json(""), false, false},
      {Json("  "), true, false},
      {Json(" Oui "), true, true},
      {Json("off"), true, false},
      {Json("NON"), true, false},
      {Json("false"), true, false},
      {Json("peut-être"), true, std::nullopt},
      {Json::array(), false, std::nullopt},
      {Json::array({0}), true, std::nullopt},
      {Json::object(), false, std::nullopt},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(vrai_json(c.valeur), c.vrai) << ecrire_json(c.valeur);
    EXPECT_EQ(interrupteur_json(c.valeur), c.interrupteur) << ecrire_json(c.valeur);
  }
}

std::string tableaux(std::size_t profondeur, bool fermes = true) {
  return std::string(profondeur, '[') + (fermes ? std::string(profondeur, ']') : "");
}

std::string objets(std::size_t profondeur) {
  std::string texte;
  for (std::size_t i = 0; i < profondeur; ++i) texte += R"({"a": )";
  return texte + "1" + std::string(profondeur, '}');
}

TEST(LireJson, ProfondeurBorneeAvantAnalyse) {
  struct Cas {
    const char* nom;
    std::string texte;
    bool lu;
    bool trop_imbrique;
  };
  const std::string crochets_en_chaine = R"(["\")" + std::string(1000, '[') + R"("])";
  const Cas cas[] = {
      {"tableaux à la limite", tableaux(PROFONDEUR_JSON_MAX), true, false},
      {"tableaux un niveau au-delà", tableaux(PROFONDEUR_JSON_MAX + 1), false, true},
      {"objets à la limite", objets(PROFONDEUR_JSON_MAX), true, false},
      {"objets un niveau au-delà", objets(PROFONDEUR_JSON_MAX + 1), false, true},
      {"100 000 crochets ouverts", tableaux(100'000, false), false, true},
      {"100 000 niveaux fermés", tableaux(100'000), false, true},
      // Brackets inside a string are text, even after an escaped quote.
      {"crochets dans une chaîne", "[\"" + std::string(100'000, '[') + "\"]", true, false},
      {"guillemet échappé dans la chaîne", crochets_en_chaine, true, false},
      // An escaped backslash ends with the string: what follows counts again.
      {"barre échappée puis niveaux", R"(["\\", )" + tableaux(PROFONDEUR_JSON_MAX) + "]", false, true},
      {"syntaxe invalide", "[1, ]", false, false},
  };
  for (const auto& c : cas) {
    const LectureJson lu = analyser_json(c.texte);
    EXPECT_EQ(lu.valeur.has_value(), c.lu) << c.nom;
    EXPECT_EQ(lu.trop_imbrique, c.trop_imbrique) << c.nom;
    EXPECT_EQ(lire_json(c.texte).has_value(), c.lu) << c.nom;
  }
  // What was accepted at the limit can be copied, compared and written back.
  const std::string limite = tableaux(PROFONDEUR_JSON_MAX);
  const Json valeur = *lire_json(limite);
  const Json copie = valeur;  // NOLINT(performance-unnecessary-copy-initialization): the copy recurses
  EXPECT_EQ(copie, valeur);
  EXPECT_EQ(ecrire_json(copie), limite);
  EXPECT_EQ(JSON_TROP_IMBRIQUE, "JSON trop imbriqué (plus de 512 niveaux)");
}

TEST(LireJson, MembresSimplesDUnTexteRefuse) {
  struct Cas {
    std::string texte;
    Json attendu;
  };
  const Cas cas[] = {
      // The id after a result nested too deep, as servers usually write it.
      {R"({"result": )" + tableaux(100'000) + R"(, "jsonrpc": "2.0", "id": 7})",
       {{"jsonrpc", "2.0"}, {"id", 7}}},
      // Cut short inside the depth: what came before stays.
      {R"({"id": "a", "result": {"id": 2, "x": )" + tableaux(100'000, false), {{"id", "a"}}},
      {R"({"error": {"id": 2}, "vide": null, "ok": true, "n": -1.5})",
       {{"vide", nullptr}, {"ok", true}, {"n", -1.5}}},
      {R"([{"id": 1}])", Json::object()},
      {"pas du JSON", Json::object()},
  };
  for (const auto& c : cas) EXPECT_EQ(membres_simples(c.texte), c.attendu) << c.texte.substr(0, 60);
}

}  // namespace
}  // namespace velquin::support
