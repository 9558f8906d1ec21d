// /model and /cloud against the Ollama fixture and the cloud fixture.
#include <gtest/gtest.h>

#include "banc_commandes.hpp"
#include "serveurs/fixture_cloud.hpp"
#include "serveurs/fixture_ollama.hpp"
#include "velquin/cli/commandes/cloud.hpp"
#include "velquin/cli/commandes/modele.hpp"
#include "velquin/cli/console/ecran_enregistreur.hpp"
#include "velquin/cloud/client_cloud.hpp"

namespace velquin::cli::commandes {
namespace {

using support::Json;
using tests::VariableTemporaire;

// Both servers, or neither: the environment points the cloud client at the fixture before the
// agent is built.
struct BancModeles {
  // Null when the bench is built without servers, as is service. Members are destroyed in reverse
  // order, so banc goes first, while the variables it was built under and both fixtures still
  // exist.
  std::unique_ptr<tests::FixtureOllama> ollama;
  std::unique_ptr<tests::FixtureCloud> service;
  // Set by a member initialiser, so it is in place before the constructor body builds the agent.
  VariableTemporaire coffre{"VELQUIN_SECRET_STORE", "file"};
  // Optional because the value comes from a fixture that exists only once the constructor body
  // runs. The variable is set when emplace is called.
  std::optional<VariableTemporaire> url;
  std::optional<VariableTemporaire> jeton;
  std::optional<VariableTemporaire> ca;
  std::unique_ptr<Banc> banc;

  // The order matters: fixtures first, since their addresses, token and CA file feed the
  // variables, then the variables, and the agent last.
  explicit BancModeles(bool serveurs) {
    if (serveurs) {
      ollama = std::make_unique<tests::FixtureOllama>();
      // These names make up the local side. glm-5.3 is also in the cloud catalogue, which lets the
      // tests check which side wins.
      ollama->definir_modeles({"ministral-3:3b", "glm-5.3"});
      service = std::make_unique<tests::FixtureCloud>();
    }
    // Without servers, both addresses are loopback ports where no fixture listens, so the calls
    // fail instead of reaching a real service.
    url.emplace("VELQUIN_CLOUD_URL", serveurs ? service->hote() : "http://127.0.0.1:1");
    jeton.emplace("VELQUIN_CLOUD_TOKEN", serveurs ? service->creer_jeton() : "x");
    // Left empty without servers: the variable is then not touched at all, rather than set to an
    // empty path.
    if (serveurs) ca.emplace("VELQUIN_CA_FILE", service->fichier_ca());
    banc = std::make_unique<Banc>(false, nullptr, serveurs ? ollama->hote() : "http://127.0.0.1:9");
  }
  Sorties operator()(const std::string& ligne) { return (*banc)(ligne); }
  const Session& session() const { return *banc->session; }
};

// The rows share one session and run in order, so a refused row must still show the state left by
// the row before it. Reordering them changes the expected values.
TEST(CommandeModele, Bascules) {
  BancModeles b(true);
  EXPECT_EQ(b("/model").sortie, "Modèle: m\n\n");
  struct Cas {
    const char* nom;
    // The state expected once the command is done, also when it is refused: after kimi-k3 and
    // inconnu:7b the agent keeps gpt-oss:20b in cloud mode.
    const char* modele_apres;
    bool cloud_apres;
    const char* erreurs;
  };
  const Cas cas[] = {
      {"glm-5.3", "glm-5.3", false, ""},         // installed locally and in the catalogue: local
      {"gpt-oss:20b", "gpt-oss:20b", true, ""},  // a cloud entry
      {"kimi-k3", "gpt-oss:20b", true, "Cloud · Upgrade to use\n"},
      {"inconnu:7b", "gpt-oss:20b", true, "Modèle inconnu: inconnu:7b\n"},
      {"ministral-3:3b", "ministral-3:3b", false, ""},
      {"GLM-5.3", "GLM-5.3", true, ""},  // not installed under that name; the catalogue ignores case
  };
  for (const auto& c : cas) {
    const Sorties s = b(std::string("/model ") + c.nom);
    EXPECT_EQ(s.erreurs, c.erreurs) << c.nom;
    EXPECT_EQ(b.session().agent.modele(), c.modele_apres) << c.nom;
    EXPECT_EQ(b.session().agent.cloud(), c.cloud_apres) << c.nom;
    // An empty error text marks a row that must succeed, and only then is the switch announced on
    // the normal output.
    if (*c.erreurs == '\0') {
      EXPECT_NE(s.sortie.find(std::string("Modèle → ") + c.nom), std::string::npos) << s.sortie;
    }
  }
  // A refusal writes on both streams: the loop checked the short reason on the error side, this
  // checks the hint on the normal output.
  EXPECT_EQ(b("/model kimi-k3").sortie,
            "Ce modèle Velquin Cloud demande une offre qui l'inclut. /cloud status\n\n");
}

TEST(CommandeModele, Liste) {
  BancModeles b(true);
  b("/model glm-5.3");
  // The active mark follows the name alone: glm-5.3 is marked in both sections although the agent
  // runs it locally. The subcommand is accepted in capitals.
  EXPECT_EQ(
      b("/model LIST").sortie,
      "[■] Modèles\n\n  LOCAL\n    ministral-3:3b\n    glm-5.3 ◀ actif\n\n  CLOUD\n    glm-5.3 ◀ actif\n"
      "    gpt-oss:20b\n    kimi-k3  Cloud · Upgrade to use\n\n");
  // A second bench without servers, built while b still lives. Being declared later, it is
  // destroyed first, so its variables are undone before those of b.
  BancModeles rien(false);
  const Sorties s = rien("/model list");
  // An empty section is still printed, with a hint on how to fill it, and a failed local lookup
  // does not stop the cloud section from appearing.
  EXPECT_EQ(s.sortie,
            "[■] Modèles\n\n  LOCAL\n    (aucun modèle — ollama pull ministral-3:3b)\n\n  CLOUD\n"
            "    (aucun modèle cloud — /cloud login)\n\n");
  EXPECT_TRUE(s.erreurs.starts_with("Ollama local inaccessible: ")) << s.erreurs;
}

TEST(CommandeModele, ServeursInjoignables) {
  BancModeles b(false);
  // With no list to check against, the name is not refused as unknown: the local failure is
  // reported and the agent still moves to cloud mode with that name. Compare inconnu:7b above,
  // refused when both servers answer.
  const Sorties s = b("/model glm-5.3");
  EXPECT_TRUE(s.erreurs.starts_with("Ollama local inaccessible: ")) << s.erreurs;
  EXPECT_TRUE(b.session().agent.cloud());
  EXPECT_EQ(b.session().agent.modele(), "glm-5.3");
}

TEST(CommandeModele, ChoixAuDemarrage) {
  BancModeles b(true);
  // Local wins on an exact installed name, so glm-5.3 is local while glm-5.3:latest goes to the
  // cloud. kimi-k3 is chosen as cloud here even though /model refuses it, and a name found on
  // neither side, such as m, stays local.
  const std::pair<const char*, bool> cas[] = {{"glm-5.3", false},
                                              {"glm-5.3:latest", true},
                                              {"kimi-k3", true},
                                              {"ministral-3:3b", false},
                                              {"m", false}};
  for (const auto& [nom, cloud] : cas) {
    // The model is put in place directly, without /model and its checks, so that only the startup
    // choice decides the mode.
    b.banc->agent->changer_modele(nom);
    choisir_mode_demarrage(*b.banc->session);
    EXPECT_EQ(b.session().agent.cloud(), cloud) << nom;
  }
}

TEST(CommandeCloud, Credits) {
  // One credit is 10000 units. Below 100000 units one decimal is shown: 99999 is 9.9999 and gives
  // 10,0, while 100000 gives 10. 9500 is 0.95, rounded up to 1,0 and written in the singular. A
  // numeric string is read as a number; null and other text count as zero. The last amount does
  // not fit in 32 bits.
  const std::pair<Json, const char*> cas[] = {
      {25000, "2,5 crédits"},   {10000, "1,0 crédit"},  {9500, "1,0 crédit"},
      {99999, "10,0 crédits"},  {100000, "10 crédits"}, {1234567890, "123 457 crédits"},
      {-50000, "−5,0 crédits"}, {Json(), "0 crédits"},  {"abc", "0 crédits"},
      {"15000", "1,5 crédits"}, {14999, "1,5 crédits"}, {5000000000000LL, "500 000 000 crédits"}};
  for (const auto& [montant, texte] : cas) EXPECT_EQ(formater_credits(montant), texte) << montant;
}

TEST(CommandeCloud, Usage) {
  // Only the share used and the status vary. The tests below rely on positions in the result:
  // index 0 is the offer line and index 2 the bar.
  const auto usage = [](Json bps, const char* statut = "active") {
    return lignes_usage({{"percent_bps", bps},
                         {"status", statut},
                         {"plan_id", "pro"},
                         {"used_microusd", 25000},
                         {"remaining_microusd", 0}});
  };
  EXPECT_EQ(usage(10000),
            (std::vector<std::string>{"Offre : pro (actif)", "Crédits", "████████████████████ 100%",
                                      "2,5 crédits utilisés", "0 crédits restants",
                                      "Crédits du mois épuisés.", "Le mode local reste disponible."}));
  // Ties round to the even number, for the bar as for the percentage. 1250 is 12.5%, shown as 12%,
  // and 2.5 of the 20 cells, drawn as 2; 3750 is 37.5%, shown as 38%, and 7.5 cells, drawn as 8.
  EXPECT_EQ(usage(1250)[2], "██░░░░░░░░░░░░░░░░░░ 12%");
  EXPECT_EQ(usage(3750)[2], "████████░░░░░░░░░░░░ 38%");
  // A status without a French label is shown as received, where active becomes actif.
  EXPECT_EQ(usage(0, "gelé")[0], "Offre : pro (gelé)");
}

TEST(CommandeCloud, CompteDepuisLaSession) {
  BancModeles b(true);
  // The bench has put a valid token in the environment. It is removed here so that the account
  // starts signed out and the later login is what opens the session.
  const VariableTemporaire sans_jeton("VELQUIN_CLOUD_TOKEN", std::nullopt);
  // Built now because the fixture is destroyed before the end of the test.
  const std::string api = "API : " + b.service->hote() + "\n\n";
  EXPECT_EQ(b("/cloud").sortie, "Mode agent : local\n\nCompte Cloud : non connecté\n\n" + api);
  // Without a session, usage answers on the normal output, while portal below reports an error.
  EXPECT_EQ(b("/cloud usage").sortie,
            "Pas de session Cloud. /cloud login — le mode local n'en a pas besoin.\n\n");
  EXPECT_EQ(b("/cloud portal").erreurs, "Pas de session Cloud. /cloud login\n");
  EXPECT_EQ(b("/cloud login ada@exemple.fr mauvais").erreurs, "Identifiants invalides.\n");
  EXPECT_EQ(b("/cloud register ada@exemple.fr court").erreurs, "Mot de passe trop court.\n");
  // Registering opens no session: the login that follows is still needed.
  EXPECT_EQ(b("/cloud register neuf@exemple.fr assez-long").sortie,
            "Compte créé. /cloud login pour ouvrir une session.\n\n");
  EXPECT_EQ(b(std::string("/cloud login ada@exemple.fr ") + tests::FixtureCloud::MOT_DE_PASSE).sortie,
            "Session Cloud ouverte. Le mode local reste disponible.\n\n");
  // Moves the agent to cloud mode, so that the status below shows both the mode and the account
  // changed since the first /cloud.
  b("/model gpt-oss:20b");
  EXPECT_EQ(b("/cloud STATUS").sortie,
            "Mode agent : cloud\n\nCompte Cloud : ada@exemple.fr\n\n" + api +
                "Offre : Essentiel (actif)\n\nCrédits\n\n██░░░░░░░░░░░░░░░░░░ 12%\n\n2,5 crédits utilisés\n\n"
                "18 crédits restants\n\nRenouvellement : 2027-01-01\n\n");
  EXPECT_EQ(b("/cloud portal").sortie, "https://facturation.exemple/portail/ada\n\n");
  EXPECT_EQ(b("/cloud logout").sortie, "Session Cloud fermée. Le mode local continue.\n\n");
  // With the variable removed, a token still found here would mean that logout had left the
  // session behind.
  EXPECT_TRUE(cloud::jeton_cloud().empty());
  EXPECT_EQ(b("/cloud quoi").erreurs, "Usage : /cloud login | register | logout | status | usage | portal\n");
  // The service gone: one error line that says local mode stays.
  b.service.reset();
  // Only the end is compared, since the start of the line depends on how the connection failed.
  EXPECT_TRUE(
      b(std::string("/cloud login ada@exemple.fr x")).erreurs.ends_with("Le mode local reste disponible.\n"));
}

// In the full screen, what the arguments leave out is asked in the screen, the password masked; a
// question given up sends nothing.
TEST(CommandeCloud, IdentifiantsDemandesALEcran) {
  struct Cas {
    std::string ligne;
    // Answers given to the screen's text questions in order; nullopt stands for a question given
    // up.
    std::vector<std::optional<std::string>> reponses;
    // The exact sequence of screen calls expected, so an extra question or message fails the row.
    // The closing "ecrire " is the empty line after the message.
    std::vector<std::string> appels;
    bool connecte = false;
  };
  const std::string email = tests::FixtureCloud::EMAIL;
  const std::string mot_de_passe = tests::FixtureCloud::MOT_DE_PASSE;
  const std::string ouverte = "ecrire Session Cloud ouverte. Le mode local reste disponible.";
  // The first row pads the address with spaces and must still sign in. The second passes it as an
  // argument, so only the password is asked. In the third, giving up on the address must stop
  // before the password question.
  const Cas cas[] = {
      {"/cloud login",
       {"  " + email + " ", mot_de_passe},
       {"texte email : ", "texte mot de passe :  masqué", ouverte, "ecrire "},
       true},
      {"/cloud login " + email, {mot_de_passe}, {"texte mot de passe :  masqué", ouverte, "ecrire "}, true},
      {"/cloud login",
       {std::nullopt},
       {"texte email : ", "ecrire /cloud login annulé : rien n'a été envoyé.", "ecrire "}},
      {"/cloud register",
       {"neuf@exemple.fr", std::nullopt},
       {"texte email : ", "texte mot de passe :  masqué",
        "ecrire /cloud register annulé : rien n'a été envoyé.", "ecrire "}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.ligne);
    // A new bench for each row, so that a session opened by one row does not decide the check of
    // the next.
    BancModeles b(true);
    const VariableTemporaire sans_jeton("VELQUIN_CLOUD_TOKEN", std::nullopt);
    const auto ecran = std::make_shared<tests::EcranEnregistreur>();
    ecran->repondre_textes(c.reponses);
    console::brancher_ecran(ecran);
    b(c.ligne);
    // The screen is registered globally: it is unplugged before the checks so that later commands
    // do not write to it.
    console::brancher_ecran(nullptr);
    EXPECT_EQ(ecran->appels(), c.appels);
    EXPECT_EQ(!cloud::jeton_cloud().empty(), c.connecte);
  }
}

}  // namespace
}  // namespace velquin::cli::commandes
