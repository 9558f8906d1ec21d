// The built executable, run as a user would, against the scripted Ollama fixture.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "commun/outils_test.hpp"
#include "serveurs/fixture_ollama.hpp"

namespace velquin::cli {
namespace {

using namespace std::chrono_literals;
using support::Json;
using tests::DossierTemporaire;
using tests::FixtureOllama;
using tests::ResultatProcessus;

const std::vector<std::string> VARIABLES_RETIREES = {
    "OLLAMA_MODEL", "OLLAMA_API_KEY", "VELQUIN_WORKSPACE", "VELQUIN_READ_ONLY", "VELQUIN_VERSION", "MAX_TOOL_ROUNDS",
    "NO_COLOR"};

// A run of velquin in a fresh folder (so no .env of ours is found) with its own HOME.
struct Lancement {
  DossierTemporaire dossier;
  std::vector<std::pair<std::string, std::string>> env;

  explicit Lancement(const std::string& hote) {
    env = {{"OLLAMA_HOST", hote}, {"HOME", dossier.chemin().string()}};
  }

  ResultatProcessus operator()(std::vector<std::string> arguments, const std::string& entree = "",
                               std::optional<std::chrono::milliseconds> sigint = std::nullopt) const {
    arguments.insert(arguments.begin(), VELQUIN_BINAIRE);
    return tests::executer_processus(arguments, env, entree, 30s, dossier.chemin(), VARIABLES_RETIREES, sigint);
  }
};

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
      {{{"statut", 404}, {"erreur", "model 'qwen9' not found"}}, {"--model", "qwen9", "bonjour"},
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
  const auto r = Lancement(serveur.hote())({"bonjour"}, "", 500ms);
  EXPECT_EQ(r.statut, 130) << r.erreurs;
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 5s);
  EXPECT_EQ(r.sortie, "  · interrompu\n");
}

TEST(LancementUneRequete, CommandeSlashSansAppelerLeModele) {
  FixtureOllama serveur;
  const auto r = Lancement(serveur.hote())({"--plain", "/Inconnue truc"});
  EXPECT_EQ(r.statut, 0);
  EXPECT_NE(r.erreurs.find("Commande inconnue: /inconnue — /help"), std::string::npos) << r.erreurs;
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
  EXPECT_EQ(aide.sortie.rfind("Velquin\n\n  velquin                       session interactive\n", 0), 0u) << aide.sortie;
  EXPECT_NE(aide.sortie.find("\n\n  velquin [requête]             une seule demande\n"), std::string::npos);
  EXPECT_NE(aide.sortie.find("\n  velquin --sandbox-backend auto|docker|podman|bwrap|macos\n"), std::string::npos);

  const auto aide_options = lancer({"--plain", "--help"});
  EXPECT_EQ(aide_options.statut, 0);
  EXPECT_NE(aide_options.sortie.find("Velquin — agent de code dans le terminal\n"), std::string::npos);
  EXPECT_NE(aide_options.sortie.find("\ncommandes : login, logout, status, update, --version\nvelquin help pour le détail\n"
                                     "sécurité : --read-only, --sandbox / --no-sandbox, --yes\n"
                                     "  --run-mode ask|auto|smart  (défaut: smart)\n"
                                     "  (VELQUIN_READ_ONLY / VELQUIN_SANDBOX / VELQUIN_RUN_MODE)\n"),
            std::string::npos)
      << aide_options.sortie;

  for (std::vector<std::string> mauvais : {std::vector<std::string>{"--run-mode", "jamais", "x"},
                                           {"--inconnue"}, {"--sandbox-backend", "vm"}, {"a", "b"}, {"--model"}}) {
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
  EXPECT_EQ(r.sortie, "Velquin — ministral-3:3b (run:smart)\nworkspace: " + ws + "\n\n> " + ws + " $ Salut.\n> " + ws +
                          " $ > " + ws + " $ > " + ws + " $ ");
  EXPECT_EQ(serveur.nb_requetes(), 1u);

  // "quit" followed by more words is a request; end of input leaves with an empty line.
  const auto suite = lancer({"--plain", "--read-only", "-w", ws}, "quit maintenant");
  EXPECT_EQ(suite.statut, 0);
  EXPECT_EQ(suite.sortie, "Velquin — ministral-3:3b (lecture seule)\nworkspace: " + ws + "\n\n> " + ws + " $ Encore.\n> " +
                              ws + " $ \n");
  EXPECT_EQ(serveur.requetes().at(1)["messages"][1]["content"], "quit maintenant");
}

TEST(LancementBoucle, UneErreurNArretePasLaSession) {
  FixtureOllama serveur(Json::array({{{"statut", 404}, {"erreur", "model 'm' not found"}}, {{"texte", "ok"}}}));
  const auto r = Lancement(serveur.hote())({"--plain", "--model", "m"}, "un\ndeux\n");
  EXPECT_EQ(r.statut, 0);
  EXPECT_NE(r.erreurs.find("→ ollama pull m"), std::string::npos);
  EXPECT_NE(r.sortie.find("$ ok\n"), std::string::npos) << r.sortie;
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
  EXPECT_EQ(r.sortie.substr(0, r.sortie.find("\n\n")), "Velquin — shell:2b (run:smart)\nworkspace: /nulle/ici");
}

}  // namespace
}  // namespace velquin::cli
