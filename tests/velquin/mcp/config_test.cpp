/*
 * Checks how MCP server entries are loaded, validated, saved, removed and enabled across two
 * files, one under the home folder and one in the workspace. Loading merges both, the workspace
 * entry winning, and skips what it cannot use, while saving is strict and reports a failure
 * instead of overwriting an unreadable file. Most tests write raw JSON, call the configuration
 * functions and compare exact dumps, so key order is part of what they check. The last ones cover
 * approval when the workspace is the home folder, and the normalisation of names.
 */
#include "velquin/mcp/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "commun/aides_tests.hpp"

namespace velquin::mcp {
namespace {

namespace fs = std::filesystem;

// A home and a workspace of their own for each test.
class ConfigMcp : public ::testing::Test {
 protected:
  // Declaration order matters: home_ takes its value from maison_, which must already exist.
  // Destruction runs in reverse, so HOME stops being overridden before the folder goes away.
  tests::DossierTemporaire maison_;
  tests::DossierTemporaire projet_;
  tests::VariableTemporaire home_{"HOME", maison_.chemin().string()};
  // Optional to match the functions under test, where std::nullopt stands for running without a
  // workspace.
  std::optional<std::string> ws_ = projet_.chemin().string();

  fs::path global() const { return maison_.chemin() / ".velquin" / "mcp.json"; }
  fs::path local() const { return projet_.chemin() / ".velquin" / "mcp.json"; }
};

Json json(const std::string& texte) { return Json::parse(texte); }

// Returns an empty string when validation succeeded, so the result can be compared without
// checking the variant first.
std::string echec(const std::variant<Json, EchecConfig>& resultat) {
  const auto* e = std::get_if<EchecConfig>(&resultat);
  return e ? e->message : "";
}

// The workspace's "b" replaces the global one whole, so its env disappears, yet it keeps the first
// position. " a " is trimmed, the blank name and the non-object "n" are dropped, and "c", new in
// the workspace, goes last.
TEST_F(ConfigMcp, FusionRemplaceLEntreeEntiereEtGardeLOrdre) {
  tests::ecrire(global(), R"({"mcpServers": {"b": {"command": "x", "env": {"K": "v"}}, " a ": {"url": "u"},
                              "  ": {"command": "blanc"}, "n": 3}, "autre": 1})");
  tests::ecrire(local(), R"({"mcpServers": {"c": {"command": "z"}, "b": {"command": "y"}}})");
  const Json fusion = charger_serveurs(ws_);
  EXPECT_EQ(fusion.dump(), R"({"b":{"command":"y"},"a":{"url":"u"},"c":{"command":"z"}})");
  EXPECT_EQ(charger_serveurs(std::nullopt).dump(),
            R"({"b":{"command":"x","env":{"K":"v"}},"a":{"url":"u"}})");
}

// Four shapes count as empty without an error: a root that is not an object, broken JSON, a
// mcpServers of the wrong type, and an empty file.
TEST_F(ConfigMcp, FichiersIllisiblesComptentPourVides) {
  for (const std::string contenu : {"[1, 2]", "{pas du json", R"({"mcpServers": []})", ""}) {
    tests::ecrire(global(), contenu);
    EXPECT_TRUE(charger_serveurs(std::nullopt).empty()) << contenu;
  }
}

TEST_F(ConfigMcp, Validation) {
  struct Cas {
    std::string entree;
    std::string attendu;  // the validated form, or the failure message
  };
  // In the accepted rows, url wins over command and removes command and args. Present keys keep
  // their place, unknown ones included, and missing defaults are appended. Numbers in args, env
  // and headers become strings. "enabled" follows truthiness: the string "false" is not empty, so
  // it gives true, while 0 and "" give false.
  const Cas cas[] = {
      {R"({"url": " http://h/mcp ", "command": "c", "args": ["a"]})",
       R"({"url":"http://h/mcp","env":{},"headers":{},"enabled":true})"},
      {R"({"command": " srv ", "args": [1, "é", 2.5], "env": {"N": 1}})",
       R"({"command":"srv","args":["1","é","2.5"],"env":{"N":"1"},"enabled":true})"},
      {R"({"command": "c", "headers": {"A": "b"}, "enabled": "false", "x": [1]})",
       R"({"command":"c","headers":{"A":"b"},"enabled":true,"x":[1],"args":[],"env":{}})"},
      {R"({"command": "c", "enabled": 0})", R"({"command":"c","enabled":false,"args":[],"env":{}})"},
      {R"({"command": "c", "enabled": ""})", R"({"command":"c","enabled":false,"args":[],"env":{}})"},
      {R"({"command": "c", "args": "a b"})", "args doit être une liste"},
      {R"({"command": "c", "env": ["A=b"]})", "env doit être un objet"},
      {R"({"url": "u", "headers": "A: b"})", "headers doit être un objet"},
      {R"({"command": "  ", "url": null})", "serveur MCP : fournir command (stdio) ou url (HTTP)"},
      // Header lines: a name is an HTTP token, a value holds no control character but the tab. The
      // refusal quotes a name, escaped, and never a value.
      {R"({"url": "u", "headers": {"X-a_!#$%&'*+.^`|~9": "\tb é", "N": 2}})",
       R"({"url":"u","headers":{"X-a_!#$%&'*+.^`|~9":"\tb é","N":"2"},"env":{},"enabled":true})"},
      {R"({"url": "u", "headers": {"Authorization": "Bearer X\r\nX-Injected: yes"}})",
       "headers : la valeur de « Authorization » contient un caractère de contrôle"},
      {R"({"command": "c", "headers": {"A": "b\nc"}})",
       "headers : la valeur de « A » contient un caractère de contrôle"},
      {R"({"url": "u", "headers": {"A": "b\u0000"}})",
       "headers : la valeur de « A » contient un caractère de contrôle"},
      {R"({"url": "u", "headers": {"A": "b\u007f"}})",
       "headers : la valeur de « A » contient un caractère de contrôle"},
      {R"({"url": "u", "headers": {"X-A: b": "c"}})", R"(headers : nom d'en-tête invalide : "X-A: b")"},
      {R"({"url": "u", "headers": {"A B": "c"}})", R"(headers : nom d'en-tête invalide : "A B")"},
      {R"({"url": "u", "headers": {"A\r\nB": "c"}})", R"(headers : nom d'en-tête invalide : "A\r\nB")"},
      {R"({"url": "u", "headers": {"": "c"}})", R"(headers : nom d'en-tête invalide : "")"},
      {R"({"url": "u", "headers": {"Clé": "c"}})", R"(headers : nom d'en-tête invalide : "Clé")"},
      {R"("texte")", "config serveur invalide"},
  };
  for (const auto& c : cas) {
    const auto resultat = valider_entree(json(c.entree));
    // Success and failure both become one string, so a row that ends on the wrong side shows what
    // was obtained instead of throwing from std::get.
    const std::string obtenu =
        std::holds_alternative<Json>(resultat) ? std::get<Json>(resultat).dump() : echec(resultat);
    EXPECT_EQ(obtenu, c.attendu) << c.entree;
  }
}

// The saved name is trimmed, so " a " replaces "a" in place, before "b". Only the saved entry
// receives defaults: "b" is written back as it was, and the top-level key "perdu" is not kept.
TEST_F(ConfigMcp, SauverEcritLeFichierEntierEn0600) {
  tests::ecrire(global(), R"({"mcpServers": {"a": {"command": "x"}, "b": {"command": "y"}}, "perdu": 1})");
  const auto chemin =
      sauver_serveur(" a ", json(R"({"command": "z", "env": {"JETON": "sécret"}})"), ws_, false);
  ASSERT_EQ(std::get<fs::path>(chemin), global());
  EXPECT_EQ(
      tests::lire(global()),
      "{\n  \"mcpServers\": {\n    \"a\": {\n      \"command\": \"z\",\n      \"env\": {\n        \"JETON\": "
      "\"sécret\"\n      },\n      \"args\": [],\n      \"enabled\": true\n    },\n    \"b\": {\n      "
      "\"command\": \"y\"\n    }\n  }\n}\n");
  struct stat etat {};
  ASSERT_EQ(::stat(global().c_str(), &etat), 0);
  EXPECT_EQ(etat.st_mode & 0777, 0600u);

  // Each of these calls breaks one rule: a blank name, a project save without a workspace, and an
  // invalid entry. The last targets the workspace, so the absence of its file shows that
  // validation comes before any write.
  const auto vide = sauver_serveur("  ", json(R"({"command": "z"})"), ws_, false);
  EXPECT_EQ(std::get<EchecConfig>(vide).message, "nom de serveur vide");
  const auto sans_ws = sauver_serveur("a", json(R"({"command": "z"})"), std::nullopt, true);
  EXPECT_EQ(std::get<EchecConfig>(sans_ws).message, "workspace requis pour écrire la config projet");
  const auto invalide = sauver_serveur("a", json(R"({"command": "z", "args": 1})"), ws_, true);
  EXPECT_EQ(std::get<EchecConfig>(invalide).message, "args doit être une liste");
  EXPECT_FALSE(fs::exists(local()));
}

// Loading treats such a file as empty, but saving on that basis would replace the user's whole
// configuration with a single entry. The content must stay byte for byte the same.
TEST_F(ConfigMcp, UnFichierIlisibleNEstPasEcrase) {
  tests::ecrire(global(), "{cassé");
  const auto resultat = sauver_serveur("a", json(R"({"command": "z"})"), ws_, false);
  EXPECT_NE(std::get<EchecConfig>(resultat).message.find("fichier illisible"), std::string::npos);
  EXPECT_EQ(tests::lire(global()), "{cassé");
}

TEST_F(ConfigMcp, RetirerEtActiver) {
  tests::ecrire(global(), R"({"mcpServers": {"g": {"command": "x", "env": {"K": "v"}}}})");
  // Kept to show that the changes aimed at the workspace leave the global file untouched.
  const std::string avant = tests::lire(global());
  // With the workspace flag set, a server held only by the global file is not found there. That is
  // a success with no path, not a failure, and no workspace file is created.
  const auto absent = retirer_serveur("g", ws_, true);
  EXPECT_FALSE(std::get<std::optional<fs::path>>(absent).has_value());
  EXPECT_FALSE(fs::exists(local()));

  // Disabling a global server in the workspace copies it whole there.
  const auto desactive = definir_enabled("g", false, ws_, true);
  ASSERT_EQ(std::get<fs::path>(desactive), local());
  // Loading adds no defaults, so "args" was written with the copy. It comes after "enabled", which
  // shows that the flag was set before validation appended what was missing.
  EXPECT_EQ(charger_serveurs(ws_)["g"].dump(),
            R"({"command":"x","env":{"K":"v"},"enabled":false,"args":[]})");
  EXPECT_FALSE(serveur_active(charger_serveurs(ws_)["g"]));
  EXPECT_EQ(tests::lire(global()), avant);

  // Held by the workspace file only: changed there even without the flag.
  tests::ecrire(local(), R"({"mcpServers": {"w": {"command": "y"}}})");
  ASSERT_EQ(std::get<fs::path>(definir_enabled("w", false, ws_, false)), local());
  EXPECT_FALSE(serveur_active(charger_serveurs(ws_)["w"]));
  EXPECT_EQ(tests::lire(global()), avant);

  // An unknown server has its own alternative in the variant, distinct from EchecConfig, and
  // carries the name asked for.
  const auto inconnu = definir_enabled("nulle-part", true, ws_, false);
  EXPECT_EQ(std::get<ServeurInconnu>(inconnu).nom, "nulle-part");

  // Removing the last server leaves an empty mcpServers object in the file, which itself remains.
  const auto retire = retirer_serveur("g", ws_, false);
  EXPECT_EQ(std::get<std::optional<fs::path>>(retire), global());
  EXPECT_EQ(tests::lire(global()), "{\n  \"mcpServers\": {}\n}\n");
}

// Started in the home folder, the workspace's file is the user's own global one: none of its servers
// waits for an approval, whatever path leads there. A project's file below it still waits.
TEST(ConfigMcpMaison, LeFichierGlobalNAttendPasDApprobation) {
  tests::DossierTemporaire temp, liens;
  // Resolved first, since the temporary path may itself go through a link: the table below then
  // sets a real path against exactly one known link.
  const fs::path reelle = fs::canonical(temp.chemin());
  const fs::path lien = liens.chemin() / "maison";
  fs::create_directory_symlink(reelle, lien);
  tests::ecrire(reelle / ".velquin/mcp.json",
                R"({"mcpServers": {"a": {"command": "x"}, "b": {"url": "u"}}})");
  tests::ecrire(reelle / "projet/.velquin/mcp.json", R"({"mcpServers": {"c": {"command": "z"}}})");
  // Home and workspace are the same folder in the first three rows, named directly, then with the
  // link on one side or the other. In the fourth the workspace is a project below, and only its
  // "c" waits.
  const struct {
    fs::path home, workspace;
    std::vector<std::string> en_attente;
  } cas[] = {{reelle, reelle, {}}, {reelle, lien, {}}, {lien, reelle, {}}, {lien, reelle / "projet", {"c"}}};
  for (const auto& c : cas) {
    const tests::VariableTemporaire home{"HOME", c.home.string()};
    const ConfigChargee chargee = charger_config(c.workspace.string());
    EXPECT_EQ(chargee.en_attente, c.en_attente) << c.home << " " << c.workspace;
    EXPECT_TRUE(chargee.serveurs.contains("a") && chargee.serveurs.contains("b")) << chargee.serveurs.dump();
  }
}

// ASCII letters are lowered and each run of other characters becomes one underscore, trimmed at
// both ends: " _A--b_ " gives "a_b". Accented letters count as separators, so "Été" leaves "t". A
// leading digit gets the prefix "x_", and a name with nothing left becomes "x".
TEST(NormaliserNom, Cas) {
  const std::pair<std::string, std::string> cas[] = {
      {"GitHub Server", "github_server"},
      {"my-srv.v2", "my_srv_v2"},
      {" _A--b_ ", "a_b"},
      {"123abc", "x_123abc"},
      {"!!!", "x"},
      {"Été", "t"},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(normaliser_nom(texte), attendu) << texte;
}

}  // namespace
}  // namespace velquin::mcp
