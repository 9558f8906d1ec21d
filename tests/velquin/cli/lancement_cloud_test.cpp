// The built executable with the cloud fixture and the Ollama fixture: device login, a cloud request
// that calls a tool, Ctrl-C, switching models in the loop, status and logout. The session token
// must never show in anything the program printed or wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "commun/aides_tests.hpp"
#include "commun/terminal_tests.hpp"
#include "serveurs/fixture_cloud.hpp"
#include "serveurs/fixture_ollama.hpp"
#include "serveurs/serveur_local.hpp"

namespace velquin::cli {
namespace {

using namespace std::chrono_literals;
using support::Json;
using tests::ResultatProcessus;
namespace fs = std::filesystem;

const std::vector<std::string> RETIREES = {
    "OLLAMA_MODEL",          "OLLAMA_API_KEY",    "VELQUIN_WORKSPACE", "VELQUIN_CLOUD_TOKEN",
    "VELQUIN_CLOUD_TIMEOUT", "NO_COLOR",          "VELQUIN_RUN_MODE",  "VELQUIN_YES",
    "VELQUIN_CONFIRM_RUN",   "VELQUIN_READ_ONLY", "MAX_TOOL_ROUNDS"};

struct BancCloud {
  tests::FixtureCloud service;
  tests::FixtureOllama ollama;
  tests::DossierTemporaire maison;
  fs::path espace = maison.chemin() / "projet";
  fs::path bin = maison.chemin() / "bin";
  std::string sorties;  // everything the runs printed
  std::vector<std::pair<std::string, std::string>> env_en_plus;

  BancCloud() {
    fs::create_directories(espace);
    fs::create_directories(bin);
    tests::ecrire(espace / "notes.txt", "à lire\n");
    // The browser opener: records the address it was given.
    tests::ecrire(bin / "xdg-open",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (maison.chemin() / "ouvert").string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    service.definir_appareil(1, 1, 30);
  }

  std::vector<std::pair<std::string, std::string>> environnement(const std::string& url = "") const {
    std::vector<std::pair<std::string, std::string>> env = {
        {"HOME", maison.chemin().string()},
        {"OLLAMA_HOST", ollama.hote()},
        {"VELQUIN_CLOUD_URL", url.empty() ? service.hote() : url},
        {"VELQUIN_SECRET_STORE", "file"},
        {"VELQUIN_CA_FILE", service.fichier_ca()},
        {"PATH", bin.string() + ":/usr/bin:/bin"}};
    env.insert(env.end(), env_en_plus.begin(), env_en_plus.end());
    return env;
  }

  ResultatProcessus operator()(std::vector<std::string> arguments, const std::string& entree = "",
                               std::optional<std::chrono::milliseconds> sigint = std::nullopt,
                               const std::string& url = "") {
    arguments.insert(arguments.begin(), tests::binaire_velquin());
    auto r = tests::executer_processus(arguments, environnement(url), entree, 60s, espace, RETIREES, sigint);
    sorties += r.sortie + r.erreurs;
    return r;
  }

  std::string jeton() const { return tests::lire(maison.chemin() / ".velquin" / "cloud-token"); }

  // The token is nowhere but in its vault file: not in what was printed, not in any other file.
  void verifier_jeton_cache(const std::string& jeton) const {
    ASSERT_FALSE(jeton.empty());
    EXPECT_EQ(sorties.find(jeton), std::string::npos);
    for (const auto& entree : fs::recursive_directory_iterator(maison.chemin())) {
      if (!entree.is_regular_file() || entree.path().filename() == "cloud-token") continue;
      EXPECT_EQ(tests::lire(entree.path()).find(jeton), std::string::npos) << entree.path();
    }
  }
};

unsigned mode(const fs::path& chemin) {
  struct stat etat {};
  return ::stat(chemin.c_str(), &etat) == 0 ? etat.st_mode & 0777 : 0;
}

TEST(LancementCloud, ConnexionPuisRequeteCloudAvecOutil) {
  BancCloud banc;
  auto r = banc({"login"});
  ASSERT_EQ(r.statut, 0) << r.sortie << r.erreurs;
  EXPECT_NE(r.sortie.find("✓ Connexion réussie\nada@exemple.fr\n"), std::string::npos) << r.sortie;
  EXPECT_EQ(tests::lire(banc.maison.chemin() / "ouvert"), banc.service.hote() + "/activer?code=WXYZ\n");
  EXPECT_EQ(mode(banc.maison.chemin() / ".velquin"), 0700u);
  EXPECT_EQ(mode(banc.maison.chemin() / ".velquin" / "cloud-session.json"), 0600u);
  EXPECT_EQ(mode(banc.maison.chemin() / ".velquin" / "cloud-token"), 0600u);

  banc.service.ajouter(
      {{"appels", Json::array({{{"nom", "read"}, {"arguments", {{"path", "notes.txt"}}}}})}});
  banc.service.ajouter({{"texte", "Le fichier dit : à lire."}});
  r = banc({"--plain", "--model", "glm-5.3", "que dit notes.txt ?"});
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.sortie, "Le fichier dit : à lire.\n");
  EXPECT_EQ(banc.ollama.nb_requetes(), 0u);
  const auto requetes = banc.service.requetes();
  ASSERT_EQ(requetes.size(), 2u);
  EXPECT_NE(requetes[1]["messages"].dump().find("à lire"), std::string::npos);
  EXPECT_EQ(banc.service.commits(), std::vector<std::string>{requetes[0]["turn_id"].get<std::string>()});

  r = banc({"status"});
  EXPECT_EQ(r.statut, 0);
  EXPECT_NE(r.sortie.find("Session : ada@exemple.fr\n"), std::string::npos) << r.sortie;
  const std::string jeton = banc.jeton();
  banc.service.revoquer(jeton);
  r = banc({"status"});
  EXPECT_EQ(r.statut, 0);
  EXPECT_TRUE(r.sortie.ends_with("Session expirée. Relancez velquin login.\n")) << r.sortie;
  banc.verifier_jeton_cache(jeton);
}

TEST(LancementCloud, CtrlCAbandonneLeTour) {
  BancCloud banc;
  ASSERT_EQ(banc({"login"}).statut, 0);
  banc.service.ajouter({{"texte", "une réponse qui ne finit pas"}, {"blocage", true}});
  const auto r = banc({"--plain", "--model", "kimi-k3", "attends"}, "", 1500ms);
  EXPECT_EQ(r.statut, 130) << r.sortie << r.erreurs;
  ASSERT_EQ(banc.service.requetes().size(), 1u);
  const std::string tour = banc.service.requetes()[0]["turn_id"];
  EXPECT_FALSE(banc.service.aborts().empty());
  for (const auto& abandonne : banc.service.aborts()) EXPECT_EQ(abandonne, tour);
  EXPECT_TRUE(banc.service.commits().empty());
  banc.verifier_jeton_cache(banc.jeton());
}

TEST(LancementCloud, ModelBasculeDansLaBoucle) {
  BancCloud banc;
  ASSERT_EQ(banc({"login"}).statut, 0);
  banc.ollama.ajouter({{"texte", "Bonjour du local."}});
  banc.service.ajouter({{"texte", "Suite dans le cloud."}});
  const auto r = banc({"--plain"}, "bonjour\n/model gpt-oss:20b\net maintenant ?\n/model ministral-3:3b\n");
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("Bonjour du local.\n"), std::string::npos) << r.sortie;
  EXPECT_NE(r.sortie.find("Modèle → gpt-oss:20b"), std::string::npos) << r.sortie;
  EXPECT_NE(r.sortie.find("Suite dans le cloud.\n"), std::string::npos) << r.sortie;
  EXPECT_NE(r.sortie.find("Modèle → ministral-3:3b"), std::string::npos) << r.sortie;
  ASSERT_EQ(banc.service.requetes().size(), 1u);
  // The conversation went on across the switch.
  const std::string messages = banc.service.requetes()[0]["messages"].dump();
  EXPECT_NE(messages.find("Bonjour du local."), std::string::npos);
  EXPECT_EQ(banc.service.requetes()[0]["model"], "gpt-oss:20b");
  EXPECT_EQ(banc.service.commits().size(), 1u);
  banc.verifier_jeton_cache(banc.jeton());
}

TEST(LancementCloud, DeconnexionServiceArrete) {
  BancCloud banc;
  ASSERT_EQ(banc({"login"}).statut, 0);
  const auto r = banc({"logout"}, "", std::nullopt, "http://127.0.0.1:1");
  EXPECT_EQ(r.statut, 0);
  EXPECT_EQ(r.sortie, "Session fermée.\n");
  EXPECT_FALSE(fs::exists(banc.maison.chemin() / ".velquin" / "cloud-session.json"));
  EXPECT_FALSE(fs::exists(banc.maison.chemin() / ".velquin" / "cloud-token"));
  const auto sans = banc({"--plain", "--model", "glm-5.3", "bonjour"});
  EXPECT_EQ(sans.statut, 1);
  EXPECT_NE(sans.erreurs.find("Velquin Cloud demande une session. velquin login"), std::string::npos)
      << sans.erreurs;
}

TEST(LancementCloud, DelaiSansDonneeCommeLeReglage) {
  BancCloud banc;
  ASSERT_EQ(banc({"login"}).statut, 0);
  // A service that answers nothing for far longer than the setting.
  banc.service.ajouter({{"texte", "trop tard"}, {"delai_ms", 60'000}});
  banc.env_en_plus = {{"VELQUIN_CLOUD_TIMEOUT", "2"}};
  auto r = banc({"--plain", "--model", "glm-5.3", "bonjour"});
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find("Velquin Cloud est injoignable (aucune donnée depuis 2 s)."), std::string::npos)
      << r.erreurs;
  // Not a number: said like the other numeric settings, and the default kept.
  banc.service.ajouter({{"texte", "Bonjour."}});
  banc.env_en_plus = {{"VELQUIN_CLOUD_TIMEOUT", "abc"}};
  r = banc({"--plain", "--model", "glm-5.3", "bonjour"});
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.sortie, "Bonjour.\n");
  EXPECT_NE(r.erreurs.find("velquin : VELQUIN_CLOUD_TIMEOUT n'est pas un nombre entier (« abc ») ; valeur "
                           "par défaut 180 utilisée.\n"),
            std::string::npos)
      << r.erreurs;
}

TEST(LancementCloud, TextesDuServiceNettoyesAvantAffichage) {
  BancCloud banc;
  // Clear the screen, then write to the clipboard (OSC 52): nothing of it may reach the terminal.
  const std::string piege = "\x1b[2J\x1b]52;c;cm0gLXJmIH4=\x07";
  banc.service.definir_compte("ada@exemple.fr" + piege);
  auto r = banc({"login"});
  ASSERT_EQ(r.statut, 0) << r.sortie;
  EXPECT_NE(r.sortie.find("✓ Connexion réussie\nada@exemple.fr\n"), std::string::npos) << r.sortie;
  r = banc({"status"});
  EXPECT_EQ(r.statut, 0);
  EXPECT_NE(r.sortie.find("Session : ada@exemple.fr\n"), std::string::npos) << r.sortie;

  // The verification page: a C1 control introducing a sequence is dropped from what is shown (the
  // browser still gets the address as sent); an escape makes the address unreadable, so refused.
  const std::string csi_c1 = "\u009b";
  banc.service.definir_appareil(1, 1, 30, banc.service.hote() + "/activer?code=" + csi_c1 + "2J");
  r = banc({"login"});
  EXPECT_EQ(r.statut, 0);
  EXPECT_NE(r.sortie.find("\n" + banc.service.hote() + "/activer?code=2J\n"), std::string::npos) << r.sortie;
  banc.service.definir_appareil(1, 1, 30, banc.service.hote() + "/activer?code=" + piege);
  r = banc({"login"});
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.sortie, "Réponse de connexion inattendue.\n");
  EXPECT_EQ(banc.sorties.find('\x1b'), std::string::npos) << banc.sorties;
  EXPECT_EQ(banc.sorties.find(csi_c1), std::string::npos) << banc.sorties;
}

TEST(LancementCloud, JetonQuiNePeutEtreGardeEstUnEchec) {
  // Each would go into the Authorization header of every later request.
  for (const std::string& jeton : {std::string("ab\ncd"), std::string("ab\r\nX-Autre: 1"),
                                   std::string("ab\x1b[2Jcd"), std::string("ab cd"), std::string("   ")}) {
    SCOPED_TRACE(jeton);
    BancCloud banc;
    banc.service.definir_compte(tests::FixtureCloud::EMAIL, jeton);
    const auto r = banc({"login"});
    EXPECT_EQ(r.statut, 1);
    EXPECT_TRUE(
        r.sortie.ends_with("Session impossible à enregistrer : jeton reçu invalide (seuls les "
                           "caractères ASCII visibles sont admis)\n"))
        << r.sortie;
    EXPECT_EQ(r.sortie.find("Connexion réussie"), std::string::npos);
    EXPECT_FALSE(fs::exists(banc.maison.chemin() / ".velquin" / "cloud-token"));
    EXPECT_FALSE(fs::exists(banc.maison.chemin() / ".velquin" / "cloud-session.json"));
    EXPECT_NE(banc({"status"}).sortie.find("Session : non connecté\n"), std::string::npos);
  }
  BancCloud banc;
  banc.service.definir_compte(tests::FixtureCloud::EMAIL, "jeton-Valide_42.~+/=");
  ASSERT_EQ(banc({"login"}).statut, 0);
  EXPECT_EQ(banc.jeton(), "jeton-Valide_42.~+/=");
}

// Piped in, /cloud login and /cloud register have no terminal to ask at: they read nothing, and the
// lines after them, most likely the e-mail and the password, are neither read by the loop nor sent to
// the model. The run says so and ends with status 1.
TEST(LancementCloud, IdentifiantsSurUnTubeNiLusNiEnvoyes) {
  struct Cas {
    std::vector<std::string> arguments;
    std::string entree;
    std::string sous;
    bool boucle = true;
  };
  const std::string suite = "moi@x\nSECRET\nq\n";
  const Cas cas[] = {
      {{"--plain"}, "/cloud login\n" + suite, "login"},
      {{}, "/cloud register\n" + suite, "register"},
      {{"--plain"}, "/cloud LOGIN moi@x\nSECRET\nq\n", "login"},  // the password alone is missing
      {{"--plain", "/cloud register"}, suite, "register", false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.entree);
    BancCloud banc;
    banc.ollama.repeter(true);
    banc.ollama.ajouter({{"texte", "Reçu."}});
    const auto r = banc(c.arguments, c.entree);
    EXPECT_EQ(r.statut, 1) << r.sortie << r.erreurs;
    EXPECT_NE(r.erreurs.find("/cloud " + c.sous +
                             " demande un terminal pour lire l'e-mail et le mot de passe : rien n'a été lu. "
                             "Donnez-les en arguments (/cloud " +
                             c.sous + " EMAIL MOT_DE_PASSE)"),
              std::string::npos)
        << r.erreurs;
    EXPECT_EQ(r.erreurs.find("Session arrêtée : les lignes suivantes de l'entrée ne sont ni lues ni envoyées "
                             "au modèle.") != std::string::npos,
              c.boucle)
        << r.erreurs;
    // Nothing reached the model, neither the e-mail nor the password.
    EXPECT_EQ(banc.ollama.nb_requetes(), 0u);
    EXPECT_EQ(r.sortie.find("Reçu."), std::string::npos) << r.sortie;
    EXPECT_FALSE(fs::exists(banc.maison.chemin() / ".velquin" / "cloud-session.json"));
  }
}

// At a terminal the line loop asks: the e-mail echoed, the password as stars. Ctrl-C or Ctrl-D there
// gives up and sends nothing, and the terminal is back in line mode: the next command is read as a
// line again, in --plain by the plain reading, which would never see a line end in raw mode. Then a
// login goes through, its password never shown.
TEST(LancementCloud, IdentifiantsDemandesAuTerminal) {
  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "--plain" : "palette");
    BancCloud banc;
    std::vector<std::string> arguments = {"-w", banc.espace.string()};
    auto env = banc.environnement();
    if (plain)
      arguments.insert(arguments.begin(), "--plain");
    else
      env.emplace_back("NO_COLOR", "1");  // the palette's loop rather than the full screen
    const std::string mot_de_passe = tests::FixtureCloud::MOT_DE_PASSE;
    const auto r =
        tests::dans_un_terminal(arguments, env,
                                {{plain ? " $ " : "naviguer", "/cloud login\r", !plain},
                                 {"email : ", "\x03", true},
                                 {"/cloud login annulé : rien n'a été envoyé.", "/cloud register\r", !plain},
                                 {"email : ", "neuf@exemple.fr\r", true},
                                 {"mot de passe : ", "abc\x15\x04", true},
                                 {"/cloud register annulé : rien n'a été envoyé.", "/cloud login\r", !plain},
                                 {"email : ", std::string(tests::FixtureCloud::EMAIL) + "\r", true},
                                 {"mot de passe : ", mot_de_passe + "\r", true},
                                 {"Session Cloud ouverte. Le mode local reste disponible.", "q\r", !plain}});
    EXPECT_EQ(r.statut, 0) << r.texte;
    EXPECT_NE(r.texte.find("Session Cloud ouverte."), std::string::npos) << r.texte;
    EXPECT_NE(r.texte.find("mot de passe : " + std::string(mot_de_passe.size(), '*')), std::string::npos)
        << r.texte;
    EXPECT_EQ(r.texte.find(mot_de_passe), std::string::npos) << r.texte;
    EXPECT_NE(tests::lire(banc.maison.chemin() / ".velquin" / "cloud-session.json").find("ada@exemple.fr"),
              std::string::npos);
    EXPECT_EQ(banc.ollama.nb_requetes(), 0u);
  }
}

TEST(LancementCloud, EnClairVersUneAutreMachineRienNEstEnvoye) {
  const tests::TemoinHorsBoucle temoin;
  if (!temoin.pret()) GTEST_SKIP() << "aucune adresse hors de la boucle locale sur cette machine";
  ASSERT_TRUE(httplib::Client(temoin.hote()).Get("/"));  // it listens: this request is counted
  ASSERT_EQ(temoin.requetes(), 1);

  BancCloud banc;
  ASSERT_EQ(banc({"login"}).statut, 0);
  const std::string cible = temoin.hote().substr(std::string("http://").size());
  // A reading that stops at the last "@" takes these hosts for this machine; libcurl connects to
  // the one before "?" or "#".
  for (const std::string& url : {"http://" + cible + "?@localhost", "http://" + cible + "#@127.0.0.1"}) {
    for (const std::vector<std::string>& commande : std::vector<std::vector<std::string>>{
             {"status"}, {"login"}, {"--plain", "--model", "glm-5.3", "bonjour"}}) {
      SCOPED_TRACE(url + " " + commande.front());
      const auto r = banc(commande, "", std::nullopt, url);
      EXPECT_EQ(r.statut, 1);
      EXPECT_NE(
          (r.sortie + r.erreurs)
              .find("Adresse Velquin Cloud refusée (" + url + ") : HTTPS est exigé hors de cette machine."),
          std::string::npos)
          << r.sortie << r.erreurs;
    }
  }
  EXPECT_EQ(temoin.requetes(), 1);
  banc.verifier_jeton_cache(banc.jeton());
}

}  // namespace
}  // namespace velquin::cli
