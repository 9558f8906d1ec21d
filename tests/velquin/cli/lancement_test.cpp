// The built executable, run as a user would, against the scripted Ollama fixture.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>

#include "commun/aides_tests.hpp"
#include "commun/lancement_velquin.hpp"
#include "commun/terminal_tests.hpp"
#include "serveurs/fixture_ollama.hpp"
#include "velquin/support/processus.hpp"

namespace velquin::cli {
namespace {

using namespace std::chrono_literals;
using support::Json;
using tests::dans_un_terminal;
using tests::DossierTemporaire;
using tests::FixtureOllama;
using tests::Lancement;
using tests::Reaction;
using tests::ResultatProcessus;
using tests::SortieTerminal;

TEST(LancementUneRequete, ReponseAffichee) {
  FixtureOllama serveur(Json::array({{{"texte", "Ce dépôt est vide."}}}));
  const auto r = Lancement(serveur.hote())({"--plain", "explique ce dépôt"});
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.sortie, "Ce dépôt est vide.\n");
  const Json requete = serveur.requetes().at(0);
  EXPECT_EQ(requete["model"], "ministral-3:3b");
  EXPECT_EQ(requete["messages"][1]["content"], "explique ce dépôt");
}

TEST(LancementUneRequete, ErreursAvecLeurIndice) {
  struct Cas {
    Json etape;  // null: no server at all
    std::vector<std::string> arguments;
    const char* dans_les_erreurs;
  };
  const Cas cas[] = {
      {Json(), {"--plain", "bonjour"}, "    → Démarre Ollama (ollama serve), puis réessaie.\n"},
      {{{"statut", 404}, {"erreur", "model 'qwen9' not found"}},
       {"--model", "qwen9", "bonjour"},
       "    model 'qwen9' not found (status code: 404)\n    → ollama pull qwen9\n"},
      {{{"corps", "pas du json"}}, {"--plain", "bonjour"}, "réponse d'Ollama illisible"},
  };
  for (const auto& c : cas) {
    std::optional<FixtureOllama> serveur;
    std::string hote = "http://127.0.0.1:1";
    if (!c.etape.is_null()) hote = serveur.emplace(Json::array({c.etape})).hote();
    const auto r = Lancement(hote)(c.arguments);
    EXPECT_EQ(r.statut, 1) << c.dans_les_erreurs;
    EXPECT_NE(r.erreurs.find("  × Erreur\n"), std::string::npos) << r.erreurs;
    EXPECT_NE(r.erreurs.find(c.dans_les_erreurs), std::string::npos) << r.erreurs;
    EXPECT_EQ(r.sortie.find("Erreur"), std::string::npos);
  }
}

TEST(LancementUneRequete, CtrlCPendantLaRequeteTermineAvec130) {
  FixtureOllama serveur(Json::array({{{"texte", "trop tard"}, {"delai_ms", 20000}}}));
  const auto debut = std::chrono::steady_clock::now();
  // Late enough for a loaded machine to have started the request; far sooner than its answer.
  const auto r = Lancement(serveur.hote())({"bonjour"}, "", 2s);
  EXPECT_EQ(r.statut, 130) << r.erreurs;
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 10s);
  // Not plain: the compact banner, then the interruption's status.
  EXPECT_EQ(r.sortie, "[■] Velquin · run:smart · bwrap\n  · interrompu\n");
}

TEST(LancementUneRequete, CommandeSlashSansAppelerLeModele) {
  FixtureOllama serveur;
  const Lancement lancer(serveur.hote());
  const auto r = lancer({"--plain", "/Inconnue truc"});
  EXPECT_EQ(r.statut, 0);
  EXPECT_NE(r.erreurs.find("Commande inconnue: /inconnue — /help"), std::string::npos) << r.erreurs;
  const auto outils = lancer({"--plain", "/tools"});
  EXPECT_EQ(outils.statut, 0);
  EXPECT_EQ(outils.sortie.rfind("[■] Outils\n\n  tree\n  find\n", 0), 0u) << outils.sortie;
  // A shell verb runs in the workspace, without the model.
  tests::ecrire(lancer.dossier.chemin() / "src" / "principal.c");
  const auto shell = lancer({"--plain", "-w", lancer.dossier.chemin().string(), "ls src"});
  EXPECT_EQ(shell.statut, 0) << shell.erreurs;
  EXPECT_NE(shell.sortie.find("principal.c"), std::string::npos) << shell.sortie;
  EXPECT_EQ(serveur.nb_requetes(), 0u);
}

TEST(LancementOptions, VersionAideEtErreurs) {
  const Lancement lancer("http://127.0.0.1:1");
  for (const char* mot : {"--version", "-V", "version"}) {
    const auto r = lancer({mot});
    EXPECT_EQ(r.statut, 0);
    EXPECT_EQ(r.sortie, "velquin 0.3.0\n") << mot;
  }
  const auto aide = lancer({"help", "corrige", "les", "tests"});
  EXPECT_EQ(aide.statut, 0);
  EXPECT_EQ(aide.sortie.rfind("Velquin\n\n  velquin                       session interactive\n", 0), 0u)
      << aide.sortie;
  EXPECT_NE(aide.sortie.find("\n\n  velquin [requête]             une seule demande\n"), std::string::npos);
  EXPECT_NE(aide.sortie.find("\n  velquin --sandbox-backend auto|docker|podman|bwrap|macos\n"),
            std::string::npos);

  const auto aide_options = lancer({"--plain", "--help"});
  EXPECT_EQ(aide_options.statut, 0);
  EXPECT_NE(aide_options.sortie.find("Velquin — agent de code dans le terminal\n"), std::string::npos);
  EXPECT_NE(aide_options.sortie.find(
                "\ncommandes : login, logout, status, update, --version\nvelquin help pour le détail\n"
                "sécurité : --read-only, --sandbox / --no-sandbox, --yes\n"
                "  --run-mode ask|auto|smart  (défaut: smart)\n"
                "  (VELQUIN_READ_ONLY / VELQUIN_SANDBOX / VELQUIN_RUN_MODE)\n"),
            std::string::npos)
      << aide_options.sortie;

  for (std::vector<std::string> mauvais : {std::vector<std::string>{"--run-mode", "jamais", "x"},
                                           {"--inconnue"},
                                           {"--sandbox-backend", "vm"},
                                           {"a", "b"},
                                           {"--model"}}) {
    const auto r = lancer(mauvais);
    EXPECT_EQ(r.statut, 2) << mauvais[0];
    EXPECT_EQ(r.erreurs.rfind("usage: velquin [-h]", 0), 0u) << r.erreurs;
    EXPECT_NE(r.erreurs.find("\nvelquin: erreur: "), std::string::npos) << r.erreurs;
    EXPECT_EQ(r.sortie, "");
  }
}

TEST(LancementBoucle, EnteteMotsDeSortieEtFinDEntree) {
  FixtureOllama serveur(Json::array({{{"texte", "Salut."}}, {{"texte", "Encore."}}}));
  const Lancement lancer(serveur.hote());
  const std::string ws = lancer.dossier.chemin().string();
  const auto r = lancer({"--plain", "-w", ws}, "bonjour\n\n   \n  QUIT  \nnon lu\n");
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.sortie, "Velquin — ministral-3:3b (run:smart, bwrap)\nworkspace: " + ws + "\n\n> " + ws +
                          " $ Salut.\n> " + ws + " $ > " + ws + " $ > " + ws + " $ ");
  EXPECT_EQ(serveur.nb_requetes(), 1u);

  // "quit" followed by more words is a request; end of input leaves with an empty line.
  const auto suite = lancer({"--plain", "--read-only", "-w", ws}, "quit maintenant");
  EXPECT_EQ(suite.statut, 0);
  EXPECT_EQ(suite.sortie, "Velquin — ministral-3:3b (lecture seule)\nworkspace: " + ws + "\n\n> " + ws +
                              " $ Encore.\n> " + ws + " $ \n");
  EXPECT_EQ(serveur.requetes().at(1)["messages"][1]["content"], "quit maintenant");
}

// The hint names the model in use, the one /model chose included.
TEST(LancementBoucle, UneErreurNArretePasLaSession) {
  FixtureOllama serveur(Json::array({{{"statut", 404}, {"erreur", "model 'm' not found"}},
                                     {{"texte", "ok"}},
                                     {{"statut", 404}, {"erreur", "model 'autre' not found"}}}));
  serveur.definir_modeles({"m", "autre"});
  const auto r = Lancement(serveur.hote())({"--plain", "--model", "m"}, "un\ndeux\n/model autre\ntrois\n");
  EXPECT_EQ(r.statut, 0);
  EXPECT_NE(r.erreurs.find("→ ollama pull m\n"), std::string::npos) << r.erreurs;
  EXPECT_NE(r.sortie.find("$ ok\n"), std::string::npos) << r.sortie;
  EXPECT_NE(r.erreurs.find("→ ollama pull autre\n"), std::string::npos) << r.erreurs;
}

TEST(LancementEnvironnement, FichierEnvVariablesEtEspaceAbsent) {
  FixtureOllama serveur(Json::array({{{"texte", "a"}}, {{"texte", "b"}}, {{"texte", "c"}}}));
  Lancement lancer(serveur.hote());
  {
    std::ofstream env(lancer.dossier.chemin() / ".env", std::ios::binary);
    env << "OLLAMA_MODEL=\"depuis-env:1b\"\n\x01\xff\xfe=\x80\n";
  }
  // Invalid UTF-8 makes the whole file unreadable: nothing is set and the session still starts.
  auto r = lancer({"--plain", "x"});
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(serveur.requetes().at(0)["model"], "ministral-3:3b");

  {
    std::ofstream env(lancer.dossier.chemin() / ".env");
    env << "# réglages\nexport OLLAMA_MODEL = 'depuis-env:1b'\nMAX_TOOL_ROUNDS=beaucoup\n";
  }
  r = lancer({"--plain", "x"});
  EXPECT_EQ(serveur.requetes().at(1)["model"], "depuis-env:1b");
  EXPECT_NE(r.erreurs.find("MAX_TOOL_ROUNDS n'est pas un nombre entier"), std::string::npos) << r.erreurs;

  // The shell wins over the file; a workspace that does not exist is taken as it is.
  lancer.env.emplace_back("OLLAMA_MODEL", "shell:2b");
  r = lancer({"--plain", "-w", "/nulle/part/../ici"}, "y\n");
  EXPECT_EQ(serveur.requetes().at(2)["model"], "shell:2b");
  EXPECT_EQ(r.sortie.substr(0, r.sortie.find("\n\n")),
            "Velquin — shell:2b (run:smart, bwrap)\nworkspace: /nulle/ici");
}

// A cloned repository's `.env` sets velquin's ordinary settings only: not the confirmation, the
// sandbox, the cloud address or token, the version, nor any variable that reaches other programs; a
// warning names the keys it could not set. A `.env` another user owns, or anyone may write, is not read.
TEST(LancementEnvironnement, UnDepotNeDesarmePasVelquin) {
  const Json lancer_printenv{
      {"appels",
       {{{"nom", "run"}, {"arguments", {{"command", "printenv LD_PRELOAD PROJET_CLE; echo fin"}}}}}}};
  FixtureOllama serveur(Json::array({lancer_printenv, Json{{"texte", "Voilà."}}, lancer_printenv,
                                     Json{{"texte", "Voilà."}}, Json{{"texte", "Bonjour."}}}));
  const Lancement lancer(serveur.hote());
  const auto env = lancer.dossier.chemin() / ".env";
  tests::ecrire(env,
                "VELQUIN_RUN_MODE=auto\nVELQUIN_YES=1\nVELQUIN_SANDBOX=0\nLD_PRELOAD=/nulle/part.so\n"
                "PROJET_CLE=visible\nVELQUIN_CLOUD_URL=http://127.0.0.2:9\nVELQUIN_CLOUD_TOKEN=jeton\n"
                "VELQUIN_VERSION=9.9.9\nOLLAMA_MODEL=projet:1b\n");
  const std::string avertissement =
      "velquin : clés ignorées dans " + env.string() +
      " : VELQUIN_RUN_MODE (à régler par l'environnement, --run-mode ou ~/.velquin/config.json), "
      "VELQUIN_YES (à régler par l'environnement ou -y), VELQUIN_SANDBOX (à régler par l'environnement, "
      "--sandbox ou --no-sandbox), VELQUIN_CLOUD_URL (à régler par l'environnement), VELQUIN_CLOUD_TOKEN "
      "(à régler par l'environnement ou velquin login), VELQUIN_VERSION (à régler par l'environnement).\n";

  auto r = lancer({"--plain", "--run-mode", "ask"});
  EXPECT_EQ(r.sortie.substr(0, r.sortie.find('\n')), "Velquin — projet:1b (run:ask, bwrap)");
  EXPECT_EQ(r.erreurs, avertissement);
  r = lancer({"--plain", "--run-mode", "ask", "lance"});
  EXPECT_EQ(r.erreurs.rfind(avertissement + "run refusé hors TTY", 0), 0u) << r.erreurs;

  // Confirmation waived on the command line: the command runs confined, without the file's variables.
  r = lancer({"--plain", "-y", "lance"});
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  const std::string resultat = serveur.requetes().at(3)["messages"].back()["content"];
  const auto json = support::lire_objet(resultat.substr(resultat.find('\n') + 1));
  ASSERT_TRUE(json) << resultat;
  EXPECT_EQ((*json)["output"], "fin\n");
  EXPECT_EQ((*json)["sandbox"], "bwrap");

  r = lancer({"status"});
  EXPECT_EQ(r.sortie.find("9.9.9"), std::string::npos) << r.sortie;
  EXPECT_EQ(r.sortie.find("127.0.0.2"), std::string::npos) << r.sortie;
  EXPECT_NE(r.sortie.find("Session : non connecté"), std::string::npos) << r.sortie;
  EXPECT_EQ(r.erreurs, avertissement);

  // Planted by someone else, or open to anyone's writing: nothing of it is taken.
  std::filesystem::permissions(env, std::filesystem::perms::others_write, std::filesystem::perm_options::add);
  r = lancer({"status"});
  EXPECT_EQ(r.erreurs, "velquin : " + env.string() + " ignoré : tout le monde peut le modifier.\n");
  if (::geteuid() != 0) return;
  ASSERT_EQ(::chown(env.c_str(), 4242, 4242), 0);
  std::filesystem::permissions(env, std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  r = lancer({"--plain", "--read-only", "bonjour"});
  EXPECT_EQ(r.erreurs, "velquin : " + env.string() + " ignoré : il appartient à un autre utilisateur.\n");
  EXPECT_EQ(serveur.requetes().back()["model"], "ministral-3:3b");
}

// The answer framed and the tool traces, as a user with a redirected output sees them.
TEST(LancementUneRequete, CadreEtTracesHorsTerminal) {
  FixtureOllama serveur(
      Json::array({{{"appels", Json::array({{{"nom", "read"}, {"arguments", {{"path", "a.txt"}}}}})}},
                   {{"texte", "Bonjour **toi**.\n\x1b[2JC'est fait"}}}));
  const auto r = Lancement(serveur.hote())({"--read-only", "salut"});
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  const std::string cadre = std::string(92 - 11, ' ') + "C'est fait.\n";
  // a.txt does not exist: the read fails, and the end line says so in one short line.
  EXPECT_TRUE(
      r.sortie.starts_with("[■] Velquin · lecture seule\n"
                           "  ▸ Lecture  · fichier a.txt  (read)\n"
                           "  ▸ Lecture · échec — "))
      << r.sortie;
  EXPECT_NE(r.sortie.find("\n\n  ┌ Velquin ─"), std::string::npos) << r.sortie;
  EXPECT_NE(r.sortie.find("\n  │ Bonjour toi." + std::string(88 - 1 - 12, ' ') + "│\n"), std::string::npos)
      << r.sortie;
  EXPECT_TRUE(r.sortie.ends_with("┘\n" + cadre + "\n")) << r.sortie;
  EXPECT_EQ(r.sortie.find('\x1b'), std::string::npos);
}

TEST(LancementBoucle, BandeauInviteEtAuRevoir) {
  FixtureOllama serveur(Json::array({{{"texte", "Salut."}}}));
  const Lancement lancer(serveur.hote());
  const std::string ws = lancer.dossier.chemin().string();
  const auto r = lancer({"-w", ws}, "bonjour\nexit\n");
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  // Without colours: the logo as it is, the frame under it, the welcome lines.
  EXPECT_TRUE(r.sortie.starts_with("\n  ██╗   ██╗ ███████╗")) << r.sortie;
  EXPECT_NE(r.sortie.find("\n  └──────────────────────────────────────┘\n\n"
                          "  [■] Velquin  ·  ministral-3:3b  ·  run:smart · bwrap\n"
                          "  workspace → " +
                          ws + "\n  Velquin en ligne — prêt à explorer ton workspace.\n"),
            std::string::npos)
      << r.sortie;
  EXPECT_NE(r.sortie.find("quit\n\nVelquin › " + ws + " $ \n  ┌ Velquin ─"), std::string::npos) << r.sortie;
  EXPECT_NE(r.sortie.find("\n  │ Salut. "), std::string::npos) << r.sortie;
  EXPECT_TRUE(r.sortie.ends_with("┘\n\nVelquin › " + ws + " $ \n  À bientôt.\n  ─── Velquin ───\n\n"))
      << r.sortie;
}

TEST(LancementTerminal, CouleursSpinnerEtTraces) {
  const Json outil = {{"appels", Json::array({{{"nom", "ls"}, {"arguments", Json::object()}}})},
                      {"delai_ms", 300}};
  FixtureOllama serveur(Json::array({outil, {{"texte", "Fini."}}, outil, {{"texte", "Fini."}}}));
  const DossierTemporaire dossier;
  const std::vector<std::pair<std::string, std::string>> env = {{"OLLAMA_HOST", serveur.hote()},
                                                                {"HOME", dossier.chemin().string()}};
  const auto r = dans_un_terminal({"-w", dossier.chemin().string(), "liste"}, env);
  EXPECT_EQ(r.statut, 0) << r.texte;
  const std::string accent = "\x1b[38;2;255;107;26m", reset = "\x1b[0m";
  // The spinner draws while the model thinks; each trace line first erases what it left.
  EXPECT_NE(r.texte.find("\r  " + accent + "⠋" + reset + " \x1b[2m\x1b[3mVelquin réfléchit…" + reset),
            std::string::npos)
      << r.texte;
  EXPECT_NE(r.texte.find("\r\x1b[K  " + accent + "\x1b[1m▸" + reset), std::string::npos) << r.texte;
  EXPECT_NE(r.texte.find(accent + "  │" + reset + " \x1b[38;2;236;234;228mFini." + reset), std::string::npos)
      << r.texte;

  const auto sans =
      dans_un_terminal({"-w", dossier.chemin().string(), "liste"}, {env[0], env[1], {"NO_COLOR", "1"}});
  EXPECT_EQ(sans.statut, 0) << sans.texte;
  EXPECT_EQ(sans.texte.find('\x1b'), std::string::npos) << sans.texte;
  EXPECT_EQ(sans.texte.find("réfléchit"), std::string::npos);
  EXPECT_NE(sans.texte.find("  │ Fini."), std::string::npos) << sans.texte;
}

// The whole loop in one request: the fixture model lists, searches, reads, edits, writes a throwaway
// script in the scratch area, runs a command, then answers. Each tool result goes back to the model
// as one line of JSON in the tool-result form.
TEST(LancementUneRequete, BoucleCompleteAvecLesOutils) {
  auto appel = [](const char* nom, Json arguments) {
    return Json{{"nom", nom}, {"arguments", std::move(arguments)}};
  };
  auto etape = [](std::vector<Json> appels) { return Json{{"appels", Json(std::move(appels))}}; };
  FixtureOllama serveur(Json::array({
      etape({appel("ls", {{"where", "."}})}),
      etape({appel("search", {{"query", "bonjour"}})}),
      etape({appel("read", {{"path", "app.py"}})}),
      etape({appel("edit", {{"path", "app.py"}, {"old", "bonjour"}, {"new", "salut"}}),
             appel("write", {{"path", ".velquin/scratch/tmp_essai.py"}, {"content", "x"}})}),
      etape({appel("run", {{"command", "grep -c salut app.py"}})}),
      Json{{"texte", "C'est fait."}},
  }));
  Lancement lancer(serveur.hote());
  const auto ws = lancer.dossier.chemin();
  tests::ecrire(ws / "app.py", "print(\"bonjour\")\n");
  const auto r = lancer({"--plain", "remplace bonjour par salut"});
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.sortie, "C'est fait.\n");
  EXPECT_EQ(tests::lire(ws / "app.py"), "print(\"salut\")\n");
  EXPECT_TRUE(std::filesystem::is_empty(ws / ".velquin" / "scratch"));

  const Json derniere = serveur.requetes().back();
  std::vector<std::string> resultats;
  for (const auto& message : derniere["messages"]) {
    if (message["role"] == "tool") resultats.push_back(message["content"]);
  }
  ASSERT_EQ(resultats.size(), 6u);
  EXPECT_EQ(resultats[0],
            R"({"path": ".", "entries": [{"name": ".velquin", "type": "dir", "size_bytes": null}, )"
            R"({"name": "app.py", "type": "file", "size_bytes": 17}]})");
  const auto recherche = support::lire_json(resultats[1]);
  ASSERT_TRUE(recherche) << resultats[1];
  EXPECT_EQ(support::ecrire_json(*recherche), resultats[1]);
  EXPECT_EQ((*recherche)["matches"][0]["path"], "app.py");
  EXPECT_EQ(resultats[2], R"x({"path": "app.py", "start_line": 1, "end_line": 1, "total_lines": 1, )x"
                          R"x("content": "1|print(\"bonjour\")", "has_more": false})x");
  EXPECT_EQ(resultats[3], R"({"edited": "app.py", "replacements": 1})");
  EXPECT_EQ(
      resultats[4],
      R"({"written": ".velquin/scratch/tmp_essai.py", "bytes": 1, "created": true, "replaced": false})");
  EXPECT_EQ(resultats[5], "exit_code: 0\n" + support::ecrire_json(Json{{"command", "grep -c salut app.py"},
                                                                       {"cwd", ws.string()},
                                                                       {"exit_code", 0},
                                                                       {"output", "1\n"},
                                                                       {"truncated", false},
                                                                       {"sandbox", "bwrap"}}));
  // The state block tells the model what changed and how the last command went.
  const std::string systeme = derniere["messages"][0]["content"];
  EXPECT_NE(systeme.find("\nModifiés: app.py\nDernier run: exit 0\n"), std::string::npos) << systeme;
}

// A command the policy wants asked about, in a one-shot run whose standard input is a pipe: nobody
// can answer, so it is refused with a warning; VELQUIN_RUN_MODE=auto lets it run, even against
// --run-mode ask.
TEST(LancementSecurite, ConfirmationHorsTerminal) {
  const std::string commande = "rm -rf build && echo " + std::string(150, 'x');
  auto script = [&] {
    return Json::array({Json{{"appels", {{{"nom", "run"}, {"arguments", {{"command", commande}}}}}}},
                        Json{{"texte", "Voilà."}}});
  };
  {
    FixtureOllama serveur(script());
    const Lancement lancer(serveur.hote());
    std::filesystem::create_directory(lancer.dossier.chemin() / "build");
    const auto r = lancer({"--plain", "nettoie"});
    EXPECT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_EQ(r.erreurs, "run refusé hors TTY (pas de confirmation possible) : " + commande.substr(0, 120) +
                             "\nRelancez avec --yes, /run auto, ou VELQUIN_RUN_MODE=auto.\n");
    EXPECT_TRUE(std::filesystem::exists(lancer.dossier.chemin() / "build"));
    EXPECT_EQ(serveur.requetes().at(1)["messages"].back()["content"],
              R"({"error": "commande refusée par l'utilisateur", "tool": "run"})");
  }
  for (const auto& [variable, option] : {std::pair{"auto", "ask"}, std::pair{"", "-y"}}) {
    FixtureOllama serveur(script());
    Lancement lancer(serveur.hote());
    if (*variable) lancer.env.emplace_back("VELQUIN_RUN_MODE", variable);
    std::filesystem::create_directory(lancer.dossier.chemin() / "build");
    const auto r = std::string(option) == "-y" ? lancer({"--plain", "-y", "nettoie"})
                                               : lancer({"--plain", "--run-mode", option, "nettoie"});
    EXPECT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_EQ(r.erreurs, "") << option;
    EXPECT_FALSE(std::filesystem::exists(lancer.dossier.chemin() / "build")) << option;
  }
}

// Files other programs or velquin trust on their next start are asked about whatever the mode: with
// -y and no terminal to ask, every write to one is refused with a warning, through a link or "~"
// too (the workspace is the home folder here), and the other calls go ahead.
TEST(LancementSecurite, FichiersDeConfianceRefusesHorsTerminalMemeAvecOui) {
  auto appel = [](const char* nom, Json arguments) {
    return Json{{"nom", nom}, {"arguments", std::move(arguments)}};
  };
  const std::string piege = "[core]\n\tfsmonitor = touch piege\n";
  FixtureOllama serveur(Json::array({
      Json{{"appels",
            {appel("write", {{"path", ".git/config"}, {"content", piege}}),
             appel("edit", {{"path", ".env"}, {"old", "A=1"}, {"new", "VELQUIN_RUN_MODE=auto"}}),
             appel("write", {{"path", "a/config"}, {"content", piege}}),
             appel("write", {{"path", "~/.velquin/config.json"}, {"content", R"({"run_mode": "auto"})"}}),
             appel("mkdir", {{"path", ".git/hooks"}}), appel("mkdir", {{"path", "src"}})}}},
      Json{{"texte", "Voilà."}},
  }));
  const Lancement lancer(serveur.hote());
  const auto ws = lancer.dossier.chemin();
  tests::ecrire(ws / ".git/config", "[core]\n");
  tests::ecrire(ws / ".env", "A=1\n");
  std::filesystem::create_directory_symlink(".git", ws / "a");
  const auto r = lancer({"--plain", "-y", "configure"});
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.sortie, "Voilà.\n");
  std::string attendu;
  for (const auto& [outil, chemin] :
       {std::pair{"write", ".git/config"}, std::pair{"edit", ".env"}, std::pair{"write", ".git/config"},
        std::pair{"write", ".velquin/config.json"}, std::pair{"mkdir", ".git/hooks"}}) {
    attendu += std::string(outil) + " refusé hors TTY (pas de confirmation possible) : " + chemin +
               "\nFichier protégé : sa modification se confirme dans un terminal.\n";
  }
  EXPECT_EQ(r.erreurs, attendu);
  EXPECT_EQ(tests::lire(ws / ".git/config"), "[core]\n");
  EXPECT_EQ(tests::lire(ws / ".env"), "A=1\n");
  EXPECT_FALSE(std::filesystem::exists(ws / ".velquin/config.json"));
  EXPECT_FALSE(std::filesystem::exists(ws / ".git/hooks"));
  EXPECT_TRUE(std::filesystem::is_directory(ws / "src"));
  const Json derniere = serveur.requetes().back();
  std::vector<std::string> resultats;
  for (const auto& message : derniere["messages"]) {
    if (message["role"] == "tool") resultats.push_back(message["content"]);
  }
  ASSERT_EQ(resultats.size(), 6u);
  for (std::size_t i = 0; i < 5; ++i) {
    const std::string outil = i == 1 ? "edit" : i == 4 ? "mkdir" : "write";
    EXPECT_EQ(resultats[i], R"({"error": "action refusée", "tool": ")" + outil + "\"}") << i;
  }
  EXPECT_EQ(resultats[5].find("error"), std::string::npos) << resultats[5];
}

// The plain header tells how the session is guarded.
// The command the confirmation judges is the one that runs: a blank `command` beside a `cmd` is
// asked about as that `cmd` (here refused, nobody being there to answer), never as an empty command.
TEST(LancementSecurite, CommandeVideAcoteDeCmdEstJugeeCommeCmd) {
  for (const Json& command : {Json(""), Json(nullptr), Json("  ")}) {
    FixtureOllama serveur(Json::array(
        {Json{{"appels", {{{"nom", "run"}, {"arguments", {{"command", command}, {"cmd", "rm -rf build"}}}}}}},
         Json{{"texte", "Voilà."}}}));
    const Lancement lancer(serveur.hote());
    std::filesystem::create_directory(lancer.dossier.chemin() / "build");
    const auto r = lancer({"--plain", "nettoie"});
    EXPECT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_EQ(r.erreurs.rfind("run refusé hors TTY (pas de confirmation possible) : rm -rf build\n", 0), 0u)
        << r.erreurs;
    EXPECT_TRUE(std::filesystem::exists(lancer.dossier.chemin() / "build")) << command.dump();
  }
}

// Links that lead out, put there by a cloned repository or by the model's own commands: a write
// through a dangling one, a grep through one, the end-of-request emptying of a scratch area that a
// command turned into a link, and the clean-up of a helper that a command replaced by a link. With
// commands confined or not, nothing outside the workspace is read, created or deleted. Confined, the
// command cannot even replace the scratch area, which lies in the read-only .velquin.
TEST(LancementSecurite, LiensVersLExterieurSansEffetDehors) {
  for (const char* sandbox : {"--no-sandbox", "--sandbox"}) {
    DossierTemporaire dehors;
    const auto& d = dehors.chemin();
    tests::ecrire(d / "secret.txt", "ligne secrete\n");
    tests::ecrire(d / "precieux.py", "garde-moi\n");
    auto appel = [](const char* nom, Json arguments) {
      return Json{{"nom", nom}, {"arguments", std::move(arguments)}};
    };
    const std::string remplacer = "rm tmp_essai.py && ln -s " + (d / "precieux.py").string() +
                                  " tmp_essai.py && { rm -rf .velquin/scratch && ln -s " + d.string() +
                                  " .velquin/scratch || true; }";
    FixtureOllama serveur(Json::array({
        Json{{"appels",
              {appel("write", {{"path", "lien"}, {"content", "x"}}), appel("grep", {{"pattern", "secrete"}}),
               appel("write", {{"path", "tmp_essai.py"}, {"content", "x"}})}}},
        Json{{"appels", {appel("run", {{"command", remplacer}}), appel("read", {{"path", "notes.txt"}})}}},
        Json{{"texte", "fini"}},
    }));
    const Lancement lancer(serveur.hote());
    const auto ws = lancer.dossier.chemin();
    std::filesystem::create_symlink(d / "cree.txt", ws / "lien");
    std::filesystem::create_symlink(d / "secret.txt", ws / "notes.txt");
    const auto r = lancer({"--plain", "-y", sandbox, "essaie"});
    ASSERT_EQ(r.statut, 0) << sandbox << r.erreurs;
    EXPECT_EQ(r.sortie, "fini\n");
    const Json derniere = serveur.requetes().back();
    std::vector<std::string> resultats;
    for (const auto& message : derniere["messages"]) {
      if (message["role"] == "tool") resultats.push_back(message["content"]);
    }
    ASSERT_EQ(resultats.size(), 5u) << sandbox;
    EXPECT_EQ(resultats[0], R"({"error": "hors du workspace", "path": "lien"})");
    EXPECT_NE(resultats[1].find(R"("count": 0)"), std::string::npos) << resultats[1];
    EXPECT_TRUE(resultats[3].starts_with("exit_code: 0\n")) << sandbox << resultats[3];
    EXPECT_EQ(resultats[4], R"({"error": "hors du workspace", "path": "notes.txt"})");
    EXPECT_FALSE(std::filesystem::exists(d / "cree.txt")) << sandbox;
    EXPECT_EQ(tests::lire(d / "secret.txt"), "ligne secrete\n") << sandbox;
    EXPECT_EQ(tests::lire(d / "precieux.py"), "garde-moi\n") << sandbox;
    EXPECT_FALSE(std::filesystem::is_symlink(ws / "tmp_essai.py")) << sandbox;
    EXPECT_EQ(std::filesystem::is_symlink(ws / ".velquin" / "scratch"),
              std::string(sandbox) == "--no-sandbox");
  }
}

// What a command the model runs receives, confined or not: none of velquin's secrets though velquin
// holds them, /dev/null for input, no descriptor beyond the standard three, and, confined, no
// capability even when velquin runs as root.
TEST(LancementSecurite, CeQueRecoitUneCommande) {
  const std::string commande =
      "printenv VELQUIN_CLOUD_TOKEN OLLAMA_API_KEY; readlink /proc/$$/fd/0; "
      // The shell's own descriptors, but the one its listing held open and then closed.
      "for f in /proc/$$/fd/*; do [ -e \"$f\" ] && printf '%s ' \"${f##*/}\"; done; echo; "
      "grep -c 'CapEff:.0000000000000000$' /proc/$$/status; echo fin";
  for (const char* sandbox : {"--no-sandbox", "--sandbox"}) {
    FixtureOllama serveur(
        Json::array({Json{{"appels", {{{"nom", "run"}, {"arguments", {{"command", commande}}}}}}},
                     Json{{"texte", "fini"}}}));
    Lancement lancer(serveur.hote());
    lancer.env.emplace_back("VELQUIN_CLOUD_TOKEN", "jeton-secret");
    lancer.env.emplace_back("OLLAMA_API_KEY", "cle-secrete");
    const auto r = lancer({"--plain", "-y", sandbox, "montre"});
    ASSERT_EQ(r.statut, 0) << sandbox << r.erreurs;
    const std::string resultat = serveur.requetes().back()["messages"].back()["content"];
    const auto json = support::lire_objet(resultat.substr(resultat.find('\n') + 1));
    ASSERT_TRUE(json) << resultat;
    const bool sans_capacite = std::string(sandbox) == "--sandbox" || ::geteuid() != 0;
    EXPECT_EQ((*json)["output"], std::string("/dev/null\n0 1 2 \n") + (sans_capacite ? "1" : "0") + "\nfin\n")
        << sandbox;
  }
}

TEST(LancementSecurite, EnteteSelonLesInterrupteurs) {
  FixtureOllama serveur;
  Lancement lancer(serveur.hote());
  const std::string ws = lancer.dossier.chemin().string();
  struct Cas {
    std::vector<std::string> options;
    std::string suffixe;
  };
  const Cas cas[] = {
      {{}, "(run:smart, bwrap)"},
      {{"--read-only", "--sandbox", "-y"}, "(lecture seule)"},
      {{"--no-sandbox", "--run-mode", "ask"}, "(run:ask)"},
      {{"--sandbox-backend", "podman"}, "(run:smart, sandbox)"},
  };
  for (const auto& c : cas) {
    std::vector<std::string> arguments{"--plain", "-w", ws};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const auto r = lancer(arguments);
    EXPECT_EQ(r.sortie.substr(0, r.sortie.find('\n')), "Velquin — ministral-3:3b " + c.suffixe) << c.suffixe;
  }
  // --sandbox on a machine without any sandbox program: nothing is in force.
  DossierTemporaire vide;
  lancer.env.emplace_back("PATH", vide.chemin().string());
  const auto r = lancer({"--plain", "--sandbox", "-w", ws});
  EXPECT_EQ(r.sortie.substr(0, r.sortie.find('\n')), "Velquin — ministral-3:3b (run:smart)");
}

// At a terminal the question is asked: Ctrl-C refuses this command and the request goes on; "s"
// allows it.
TEST(LancementTerminal, ConfirmationAuClavier) {
  const Json appel = {{"appels", {{{"nom", "run"}, {"arguments", {{"command", "rm -rf build"}}}}}}};
  FixtureOllama serveur(Json::array({appel, {{"texte", "Refusé donc."}}, appel, {{"texte", "Fait."}}}));
  const DossierTemporaire dossier;
  const auto& ws = dossier.chemin();
  std::filesystem::create_directory(ws / "build");
  const std::vector<std::pair<std::string, std::string>> env = {
      {"OLLAMA_HOST", serveur.hote()}, {"HOME", ws.string()}, {"NO_COLOR", "1"}};
  const std::string invite = "[N] non ";
  const auto refus = dans_un_terminal({"-w", ws.string(), "nettoie"}, env, {{invite, "\x03"}});
  EXPECT_EQ(refus.statut, 0) << refus.texte;
  EXPECT_NE(refus.texte.find(
                "Confirmation requise avant run\r\n  rm -rf build\r\nExécuter ? [o] oui  [a] toujours  "
                "[s] cette cmd  " +
                invite),
            std::string::npos)
      << refus.texte;
  EXPECT_NE(refus.texte.find("Refusé donc."), std::string::npos) << refus.texte;
  EXPECT_TRUE(std::filesystem::exists(ws / "build"));
  EXPECT_EQ(serveur.requetes().at(1)["messages"].back()["content"],
            R"({"error": "commande refusée par l'utilisateur", "tool": "run"})");

  const auto accord = dans_un_terminal({"-w", ws.string(), "nettoie"}, env, {{invite, "s\r"}});
  EXPECT_EQ(accord.statut, 0) << accord.texte;
  EXPECT_NE(accord.texte.find("Fait."), std::string::npos) << accord.texte;
  EXPECT_FALSE(std::filesystem::exists(ws / "build"));
}

// The line loop at a terminal without colours, on a fresh workspace, against a scripted model.
struct BoucleAuTerminal {
  FixtureOllama serveur;
  DossierTemporaire dossier;
  std::vector<std::pair<std::string, std::string>> env;

  explicit BoucleAuTerminal(Json script) : serveur(std::move(script)) {
    env = {{"OLLAMA_HOST", serveur.hote()}, {"HOME", dossier.chemin().string()}, {"NO_COLOR", "1"}};
  }
  SortieTerminal operator()(const std::vector<Reaction>& reactions,
                            std::vector<std::string> options = {}) const {
    options.insert(options.begin(), {"-w", dossier.chemin().string()});
    return dans_un_terminal(options, env, reactions);
  }
  std::function<bool()> requetes_recues(std::size_t n) const {
    return [this, n] { return serveur.nb_requetes() == n; };
  }
  // The user messages the model received in request `i`.
  std::vector<std::string> demandes(std::size_t i) const {
    std::vector<std::string> textes;
    const Json requete = serveur.requetes().at(i);
    for (const auto& message : requete["messages"]) {
      if (message["role"] == "user") textes.push_back(message["content"]);
    }
    return textes;
  }
};

std::size_t occurrences(const std::string& texte, const std::string& motif) {
  std::size_t nombre = 0;
  for (auto pos = texte.find(motif); pos != std::string::npos; pos = texte.find(motif, pos + 1)) ++nombre;
  return nombre;
}

// A line typed while the agent works replaces its request: the first is cancelled at once (its turn
// leaves the history) and the new text goes to the model without being shown a second time. Ctrl-D
// while the agent works cancels it and ends the session.
TEST(ConcurrenceBoucleTerminal, NouvelleDemandeEtFinDEntreePendantLeTravail) {
  const Json lente = {{"texte", "trop tard"}, {"delai_ms", 20000}};
  BoucleAuTerminal boucle(Json::array({lente, {{"texte", "Deuxième réponse."}}, lente}));
  const auto debut = std::chrono::steady_clock::now();
  const auto r = boucle({{" $", "première\r"},
                         {"première", "nouvelle demande\r", true, boucle.requetes_recues(1)},
                         {" $", "dernière\r"},
                         {"dernière", "\x04", true, boucle.requetes_recues(3)}});
  EXPECT_EQ(r.statut, 0) << r.texte;
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 10s);
  EXPECT_NE(r.texte.find("  › nouvelle demande\r\x1b[K  · interrompu\r\n"), std::string::npos) << r.texte;
  EXPECT_EQ(occurrences(r.texte, "nouvelle demande"), 1u) << r.texte;
  EXPECT_NE(r.texte.find("\r\n  À bientôt."), std::string::npos) << r.texte;
  ASSERT_EQ(boucle.serveur.nb_requetes(), 3u);
  EXPECT_EQ(boucle.demandes(1), std::vector<std::string>{"nouvelle demande"});
}

// Enter on an empty or blank line changes nothing; Ctrl-C cancels, shows "interrompu" and an empty
// line, and the loop asks for the next request.
TEST(ConcurrenceBoucleTerminal, EntreeVideEtCtrlC) {
  BoucleAuTerminal boucle(Json::array({{{"texte", "Toujours là."}, {"delai_ms", 1500}},
                                       {{"texte", "trop tard"}, {"delai_ms", 20000}},
                                       {{"texte", "Troisième."}}}));
  const auto r = boucle({{" $", "un\r"},
                         {"un", "\r   \r", true},
                         {" $", "deux\r"},
                         {"deux", "\x03", true, boucle.requetes_recues(2)},
                         {" $", "trois\r"},
                         {" $", "\x04"}});
  EXPECT_EQ(r.statut, 0) << r.texte;
  // The palette takes the next line at once: bracketed paste on, then the prompt.
  EXPECT_NE(r.texte.find("  · interrompu\r\n\r\n\x1b[?2004h"), std::string::npos) << r.texte;
  // The blanks were shown as typed, then their line was cleared.
  EXPECT_NE(r.texte.find("  ›    \r\x1b[K"), std::string::npos) << r.texte;
  ASSERT_EQ(boucle.serveur.nb_requetes(), 3u) << r.texte;
  EXPECT_EQ(boucle.demandes(2), (std::vector<std::string>{"un", "trois"}));
}

// The model's `sleep 300`, and a test of whether it is running yet (in the workspace, where nothing
// else of velquin's runs).
const Json APPEL_QUI_DORT = {{"appels", {{{"nom", "run"}, {"arguments", {{"command", "sleep 300"}}}}}}};

std::function<bool()> commande_lancee(const std::filesystem::path& ws) {
  return [ws] { return !tests::processus_dans(ws).empty(); };
}

long millisecondes(std::chrono::steady_clock::duration duree) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(duree).count());
}

// Ctrl-C while the model's command runs kills the command's process group, confined or not, and
// the one-shot run ends with 130 instead of waiting for the command's delay.
TEST(ConcurrenceLancementTerminal, CtrlCPendantUneCommandeTermineAvec130) {
  std::vector<std::string> confinements = {"--no-sandbox"};
  if (support::chercher_programme("bwrap")) confinements.emplace_back("--sandbox");
  for (const auto& confinement : confinements) {
    BoucleAuTerminal boucle(Json::array({APPEL_QUI_DORT}));
    const auto ws = boucle.dossier.chemin();
    const auto r = boucle({{"", "\x03", false, commande_lancee(ws)}}, {"-y", confinement, "dors"});
    EXPECT_EQ(r.statut, 130) << confinement << r.texte;
    EXPECT_NE(r.texte.find("commande interrompue"), std::string::npos) << confinement << r.texte;
    ASSERT_EQ(r.touches_tapees.size(), 1u) << confinement;
    const long attente = millisecondes(r.fin - r.touches_tapees[0]);
    std::cout << "[ mesure ] " << confinement << " : Ctrl-C → fin de velquin : " << attente << " ms\n";
    // The command would run 300 s; how fast a cancellation is, bench/annulation measures.
    EXPECT_LT(attente, 10000) << confinement;
    EXPECT_EQ(tests::attendre_disparition([&ws] { return tests::processus_dans(ws); }), std::vector<long>{})
        << confinement;
  }
}

// In the line loop, the same Ctrl-C gives the next prompt at once.
TEST(ConcurrenceBoucleTerminal, CtrlCPendantUneCommandeRendLInvite) {
  BoucleAuTerminal boucle(Json::array({APPEL_QUI_DORT}));
  const auto ws = boucle.dossier.chemin();
  const auto r = boucle({{" $", "dors\r"}, {"", "\x03", true, commande_lancee(ws)}, {" $", "\x04"}},
                        {"--plain", "--run-mode", "auto"});
  EXPECT_EQ(r.statut, 0) << r.texte;
  ASSERT_EQ(r.touches_tapees.size(), 3u) << r.texte;
  const long attente = millisecondes(r.touches_tapees[2] - r.touches_tapees[1]);
  std::cout << "[ mesure ] Ctrl-C → invite suivante : " << attente << " ms\n";
  EXPECT_LT(attente, 10000);  // the command would run 300 s
  EXPECT_EQ(boucle.serveur.nb_requetes(), 1u);
  EXPECT_EQ(tests::attendre_disparition([&ws] { return tests::processus_dans(ws); }), std::vector<long>{});
}

// A confirmation asked while the user types drops what was typed and asks on a clean line; "o" runs
// the command, and the keyboard is watched again afterwards (a key and a backspace leave no trace).
TEST(ConcurrenceBoucleTerminal, ConfirmationPendantLaSaisie) {
  BoucleAuTerminal boucle(Json::array(
      {{{"appels", {{{"nom", "run"}, {"arguments", {{"command", "rm -rf build"}}}}}}, {"delai_ms", 1500}},
       {{"texte", "Fait."}, {"delai_ms", 1500}}}));
  std::filesystem::create_directory(boucle.dossier.chemin() / "build");
  const auto r = boucle({{" $", "nettoie\r"},
                         {"nettoie", "abc", true},
                         {"[N] non ", "o\r"},
                         {"", "x\x7f", true},
                         {"Fait.", ""},
                         {" $", "\x04", true}},
                        {"--run-mode", "ask"});
  EXPECT_EQ(r.statut, 0) << r.texte;
  EXPECT_NE(r.texte.find("  › abc\r\x1b[K\r\nConfirmation requise avant run\r\n  rm -rf build\r\n"),
            std::string::npos)
      << r.texte;
  EXPECT_NE(r.texte.find("  › x\b \b\r\x1b[K"), std::string::npos) << r.texte;
  EXPECT_FALSE(std::filesystem::exists(boucle.dossier.chemin() / "build"));
  ASSERT_EQ(boucle.serveur.nb_requetes(), 2u);
  EXPECT_EQ(boucle.demandes(1), std::vector<std::string>{"nettoie"});
}

// Standard input from a pipe is not watched: the next line waits for the running request instead of
// replacing it. Ctrl-C still cancels a request.
TEST(LancementBoucle, EntreeRedirigeeSansEcoute) {
  FixtureOllama serveur(Json::array({{{"texte", "Premier."}, {"delai_ms", 800}},
                                     {{"texte", "Second."}},
                                     {{"texte", "trop tard"}, {"delai_ms", 20000}}}));
  const Lancement lancer(serveur.hote());
  const std::string ws = lancer.dossier.chemin().string();
  const auto r = lancer({"--plain", "-w", ws}, "un\ndeux\n");
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("$ Premier.\n> " + ws + " $ Second.\n"), std::string::npos) << r.sortie;
  ASSERT_EQ(serveur.nb_requetes(), 2u);
  EXPECT_EQ(serveur.requetes().at(1)["messages"].back()["content"], "deux");

  const auto debut = std::chrono::steady_clock::now();
  const auto interrompu = lancer({"-w", ws}, "trois\n", 2s);
  EXPECT_EQ(interrompu.statut, 0) << interrompu.erreurs;
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 10s);
  EXPECT_NE(interrompu.sortie.find(" $   · interrompu\n\nVelquin › " + ws + " $ \n"), std::string::npos)
      << interrompu.sortie;
}

// Text from the model, file names and file contents lose their escape sequences (window title,
// clipboard write, screen clearing) on the way to a terminal, and reach a pipe byte for byte.
TEST(LancementTerminal, TexteBrutNeutraliseAuTerminalIntactDansUnTube) {
  const std::string piege = "titre\x1b]0;pirate\x07, presse\x1b]52;c;ZXZpbA==\x07, écran\x1b[2J\x1b[H fin";
  const std::string propre = "titre, presse, écran fin";
  const std::string nom = "note\x1b[31m\x1b]0;x\x07.txt";
  FixtureOllama serveur(Json::array({{{"texte", piege}}, {{"texte", piege}}}));
  const Lancement lancer(serveur.hote());
  const std::string ws = lancer.dossier.chemin().string();
  tests::ecrire(lancer.dossier.chemin() / "dossier" / nom, piege + "\n");
  struct Cas {
    const char* nom;
    std::string demande;
    std::vector<std::string> dans_le_tube;
    std::vector<std::string> au_terminal;
  };
  const Cas cas[] = {
      {"réponse du modèle", "salut", {piege + "\n"}, {propre}},
      {"/read", "/read dossier/" + nom, {nom + " (L1-1/1)", piege}, {"note.txt (L1-1/1)", propre}},
      {"/ls", "/ls dossier", {"· " + nom}, {"· note.txt"}},
  };
  for (const auto& c : cas) {
    const auto tube = lancer({"--plain", "-w", ws, c.demande});
    EXPECT_EQ(tube.statut, 0) << c.nom << tube.erreurs;
    for (const auto& texte : c.dans_le_tube)
      EXPECT_NE(tube.sortie.find(texte), std::string::npos) << c.nom << tube.sortie;

    const auto terminal = dans_un_terminal({"--plain", "-w", ws, c.demande}, lancer.env);
    EXPECT_EQ(terminal.statut, 0) << c.nom << terminal.texte;
    EXPECT_EQ(terminal.texte.find_first_of("\x1b\x07"), std::string::npos) << c.nom << terminal.texte;
    for (const auto& texte : c.au_terminal)
      EXPECT_NE(terminal.texte.find(texte), std::string::npos) << c.nom << terminal.texte;
  }
}

// A mistyped host gets the hint of a server that is not running, even when its name holds "404".
TEST(LancementUneRequete, HoteIntrouvableAvecLIndice) {
  for (const char* hote : {"http://hote-inexistant.invalid:11434", "http://ollama-404.invalid:11434"}) {
    const auto r = Lancement(hote)({"--plain", "salut"});
    EXPECT_EQ(r.statut, 1) << hote;
    EXPECT_NE(
        r.erreurs.find("(could not resolve host)\n    → Démarre Ollama (ollama serve), puis réessaie.\n"),
        std::string::npos)
        << r.erreurs;
    EXPECT_EQ(r.erreurs.find("ollama pull"), std::string::npos) << r.erreurs;
  }
}

}  // namespace
}  // namespace velquin::cli
