#include "velquin/cli/lancement.hpp"

#include <atomic>
#include <iostream>

#include "velquin/agent/agent.hpp"
#include "velquin/agent/outils/adaptateurs.hpp"
#include "velquin/cli/arguments.hpp"
#include "velquin/cli/commandes/aiguillage.hpp"
#include "velquin/cli/commandes/modele.hpp"
#include "velquin/cli/commandes/session.hpp"
#include "velquin/cli/console/bandeau.hpp"
#include "velquin/cli/console/confirmation.hpp"
#include "velquin/cli/console/reflexion.hpp"
#include "velquin/cli/console/rendu.hpp"
#include "velquin/cli/console/traces.hpp"
#include "velquin/cli/distribution.hpp"
#include "velquin/cli/ecran/ecran.hpp"
#include "velquin/cli/interruption/ecoute.hpp"
#include "velquin/cli/interruption/sigint.hpp"
#include "velquin/cli/palette/completion.hpp"
#include "velquin/cli/saisie.hpp"
#include "velquin/cli/shell/detection.hpp"
#include "velquin/cli/shell/execution.hpp"
#include "velquin/filesystem/espace.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/filesystem/protection.hpp"
#include "velquin/mcp/manager.hpp"
#include "velquin/modele/erreurs_modele.hpp"
#include "velquin/reglages/constantes.hpp"
#include "velquin/reglages/environnement.hpp"
#include "velquin/reglages/noms_outils.hpp"
#include "velquin/reglages/run_policy.hpp"
#include "velquin/reglages/securite.hpp"
#include "velquin/support/assainir.hpp"
#include "velquin/support/enfants_suivis.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli {

namespace {

using agent::Agent;
using agent::AgentInterrupted;
using interruption::GardeSigint;

constexpr int STATUT_ERREUR = 1;
constexpr int STATUT_INTERRUPTION = 130;
constexpr std::string_view ARRET_SANS_TERMINAL =
    "Session arrêtée : les lignes suivantes de l'entrée ne sont ni lues ni envoyées au modèle.";

// What main builds before the session and keeps for the whole run.
struct Demarrage {
  Arguments arguments;
  reglages::Interrupteurs interrupteurs;
  std::shared_ptr<reglages::RunPolicy> politique;
};

enum class Issue { reponse, interrompue, erreur };

void tracer_outil(const std::string& phase, const std::string& nom, const support::Json& donnees) {
  if (phase == "start")
    console::show_tool_start(nom, donnees);
  else
    console::show_tool_done(nom, donnees);
}

// The path shown to the user: relative to the workspace when it lies there.
std::string chemin_affiche(const std::filesystem::path& chemin, const std::filesystem::path& workspace) {
  if (!filesystem::operations::est_dans(chemin, workspace)) return chemin.string();
  return chemin.lexically_relative(workspace).string();
}

// A command is confirmed through the policy; a write to a file other programs or velquin trust is
// always asked about, whatever the mode; every other call goes ahead. The agent hands the arguments
// as the tool will receive them, so `command` is the command that will run and `path` the path that
// will be written. The workspace is read at each call: /cd may change it between requests.
agent::OnBeforeTool fabriquer_before_tool(bool plain, std::shared_ptr<reglages::RunPolicy> politique,
                                          const Agent& agent) {
  return [plain, politique = std::move(politique), &agent](const std::string& nom,
                                                           const support::Json& arguments) {
    if (nom == reglages::OUTIL_RUN) {
      return console::confirmer_run(support::texte_champ(arguments, "command"), plain, politique.get());
    }
    const auto chemin = agent::outils::chemin_ecrit(nom, arguments);
    if (!chemin) return true;
    const auto protege = filesystem::chemin_protege(*chemin, agent.workspace());
    return !protege || console::confirmer_fichier(nom, chemin_affiche(*protege, agent.workspace()), plain);
  };
}

std::unique_ptr<Agent> construire_agent(const Demarrage& demarrage, const std::string& workspace,
                                        std::shared_ptr<mcp::McpManager> mcp) {
  const Arguments& arguments = demarrage.arguments;
  const reglages::Interrupteurs& interrupteurs = demarrage.interrupteurs;
  agent::OptionsAgent options;
  options.model = arguments.model;
  options.host = arguments.host;
  options.read_only = interrupteurs.read_only;
  options.options_sandbox = interrupteurs.options_sandbox;
  options.mcp = std::move(mcp);
  if (!arguments.plain) {
    options.rappels.on_status = console::show_status;
    options.rappels.on_tool = tracer_outil;
    options.rappels.on_thinking = [] { return std::make_shared<console::Thinking>(); };
  }
  auto agent = Agent::files(workspace, std::move(options));
  // Sub-agents copy the hook: it names the agent that owns it, which outlives them all.
  if (!agent->lecture_seule()) {
    agent::Rappels rappels = agent->rappels();
    rappels.on_before_tool = fabriquer_before_tool(arguments.plain, demarrage.politique, *agent);
    agent->changer_rappels(std::move(rappels));
  }
  return agent;
}

// Whatever way main leaves (a return, an exception), the servers go with it.
struct ArretMcp {
  explicit ArretMcp(std::shared_ptr<mcp::McpManager> m) : manager(std::move(m)) {}
  ArretMcp(const ArretMcp&) = delete;
  ArretMcp& operator=(const ArretMcp&) = delete;
  ~ArretMcp() { manager->stop(); }
  std::shared_ptr<mcp::McpManager> manager;
};

// A server that fails to connect is a warning, never a reason not to start.
void montrer_warnings(const std::vector<std::string>& warnings, bool plain) {
  for (const auto& warning : warnings) {
    if (plain)
      std::cerr << support::assainir_si_terminal(warning, true) << '\n';
    else
      console::show_error(warning);
  }
}

// What the running session's functions share: the command line, the session record and Ctrl-C.
struct Lanceur {
  const Arguments& arguments;
  commandes::Session& session;
  GardeSigint& garde;
};

// A "/" command or a shell verb runs at once and is done with; anything else is for the agent.
bool router_commande(Lanceur& lanceur, const std::string& ligne) {
  if (commandes::is_command(ligne)) {
    commandes::run(ligne, lanceur.session);
    return true;
  }
  if (shell::is_shell_command(ligne)) {
    shell::run(ligne, lanceur.session.agent, lanceur.session.plain);
    // A Ctrl-C typed for a program in the foreground was meant for it, not for the loop.
    lanceur.garde.consommer();
    return true;
  }
  return false;
}

// Runs one request. Ctrl-C answers an open confirmation with a refusal, otherwise cancels the
// request. On success `reponse` holds the answer.
Issue demander(Lanceur& lanceur, const std::string& demande, std::string& reponse) {
  std::atomic<bool> interrompue{false};
  Agent& agent = lanceur.session.agent;
  agent.changer_reinitialisation_annulation([&] {
    agent.effacer_annulation();
    if (interrompue.load()) agent.marquer_annulation();
  });
  try {
    interruption::executer_interruptible(
        lanceur.garde, [&] { reponse = agent.ask(palette::sans_mentions(demande)); },
        [&] {
          if (console::interrompre_question()) return;
          interrompue.store(true);
          agent.cancel();
        });
    agent.changer_reinitialisation_annulation(nullptr);
    return Issue::reponse;
  } catch (const AgentInterrupted&) {
    agent.changer_reinitialisation_annulation(nullptr);
    if (!lanceur.session.plain) console::show_status("interrompu");
    return Issue::interrompue;
  } catch (const std::exception& erreur) {
    agent.changer_reinitialisation_annulation(nullptr);
    console::show_error(erreur.what(), modele::ask_error_hint(erreur, agent.modele()));
    return Issue::erreur;
  }
}

// The plain answer is the model's text as it is, but a terminal must not obey its escape sequences.
void afficher_reponse(const commandes::Session& session, const std::string& reponse) {
  if (session.plain)
    std::cout << support::assainir_si_terminal(reponse) << "\n" << std::flush;
  else
    console::show_reply(reponse);
}

int une_requete(Lanceur& lanceur) {
  const std::string& demande = *lanceur.arguments.prompt;
  if (router_commande(lanceur, demande)) return lanceur.session.statut_arret.value_or(0);
  if (!lanceur.session.plain) console::show_banner_compact(lanceur.session.modes());
  std::string reponse;
  switch (demander(lanceur, demande, reponse)) {
    case Issue::reponse:
      afficher_reponse(lanceur.session, reponse);
      return 0;
    case Issue::interrompue:
      return STATUT_INTERRUPTION;
    case Issue::erreur:
      break;
  }
  return STATUT_ERREUR;
}

// "Velquin — MODEL (run:smart, bwrap)" and the workspace, or "(lecture seule)" alone.
std::string entete_simple(const commandes::Session& session) {
  std::string suffixe = "lecture seule";
  if (!session.agent.lecture_seule()) {
    suffixe = "run:" + session.run_policy->mode();
    if (session.sandbox)
      suffixe += ", " + (session.sandbox_backend.empty() ? "sandbox" : session.sandbox_backend);
  }
  return support::assainir_si_terminal("Velquin — " + session.agent.modele() + " (" + suffixe +
                                       ")\nworkspace: " + session.agent.workspace().string()) +
         "\n\n";
}

bool mot_de_sortie(const std::string& ligne) {
  const std::string mot = support::minuscules(ligne);
  return mot == "q" || mot == "exit" || mot == "quit";
}

std::string invite(const commandes::Session& session) {
  const std::string espace = session.agent.workspace().string();
  return session.plain ? "> " + support::assainir_si_terminal(espace) + " $ " : console::prompt(espace);
}

// One request of the loop, run while the keyboard stays live; returns the line typed to replace it.
// Ctrl-D meanwhile goes on to the caller as FinDEntree.
std::optional<std::string> demande_de_la_boucle(Lanceur& lanceur, const std::string& demande) {
  Agent& agent = lanceur.session.agent;
  std::function<void()> sur_interruption;
  if (!lanceur.session.plain) sur_interruption = [] { console::show_status("interrompu"); };
  try {
    auto issue = interruption::run_interruptible(
        agent, lanceur.garde,
        [&agent, requete = palette::sans_mentions(demande)] { return agent.ask(requete); }, sur_interruption);
    if (issue.resultat) afficher_reponse(lanceur.session, *issue.resultat);
    return std::move(issue.remplacement);
  } catch (const interruption::FinDEntree&) {
    throw;
  } catch (const std::exception& erreur) {
    console::show_error(erreur.what(), modele::ask_error_hint(erreur, agent.modele()));
    return std::nullopt;
  }
}

void lignes_interactives(Lanceur& lanceur) {
  interruption::LecteurLignes lecteur(lanceur.garde);
  std::optional<std::string> en_attente;  // a request typed while the previous one ran
  while (true) {
    if (!en_attente) {
      Saisie saisie = read_input(invite(lanceur.session), &lanceur.session, lanceur.session.plain, lecteur);
      if (saisie.fin != Saisie::Fin::texte) break;
      en_attente = std::move(saisie.texte);
    }
    const std::string ligne =
        support::rogner(support::reparer_utf8(*std::exchange(en_attente, std::nullopt)));
    if (ligne.empty()) continue;
    if (mot_de_sortie(ligne)) return;
    if (router_commande(lanceur, ligne)) {
      if (!lanceur.session.statut_arret) continue;
      std::cerr << ARRET_SANS_TERMINAL << '\n' << std::flush;
      break;
    }
    try {
      en_attente = demande_de_la_boucle(lanceur, ligne);
    } catch (const interruption::FinDEntree&) {
      break;
    }
  }
  std::cout << "\n" << std::flush;
}

// One line submitted in the full-screen application, on its work thread. While the agent works the
// screen knows it, so that an interruption cancels the request.
void tour_ecran(Lanceur& lanceur, ecran::Ecran& ecran, const std::string& ligne) {
  if (router_commande(lanceur, ligne)) return;
  struct Requete {
    ecran::Ecran& ecran;
    explicit Requete(ecran::Ecran& e) : ecran(e) { ecran.noter_agent(true); }
    Requete(const Requete&) = delete;
    Requete& operator=(const Requete&) = delete;
    ~Requete() { ecran.noter_agent(false); }
  };
  std::string reponse;
  try {
    const Requete requete(ecran);
    reponse = lanceur.session.agent.ask(palette::sans_mentions(ligne));
  } catch (const AgentInterrupted&) {
    console::show_status("interrompu");
    return;
  } catch (const std::exception& erreur) {
    console::show_error(erreur.what(), modele::ask_error_hint(erreur, lanceur.session.agent.modele()));
    return;
  }
  console::show_reply(reponse);
}

void application_plein_ecran(Lanceur& lanceur) {
  const auto ecran = std::make_shared<ecran::Ecran>();
  ecran::Ecran::lancer(ecran, lanceur.session, lanceur.arguments.model,
                       [&lanceur, &e = *ecran](const std::string& ligne) { tour_ecran(lanceur, e, ligne); });
  console::show_farewell();
}

// The status the session ends with.
int boucle_interactive(Lanceur& lanceur) {
  const commandes::Session& session = lanceur.session;
  if (!session.plain && ecran::disponible()) {
    application_plein_ecran(lanceur);
    return 0;
  }
  if (session.plain)
    std::cout << entete_simple(session) << std::flush;
  else
    console::show_banner(session.agent.modele(), session.agent.workspace().string(), session.agent.cloud(),
                         session.modes());
  lignes_interactives(lanceur);
  if (!session.plain) console::show_farewell();
  return session.statut_arret.value_or(0);
}

// The whole program but the last guard: main() turns what escapes it into an exit status.
int lancer(int argc, char** argv, Installation installation) {
  // Before any server starts, so that none outlives a SIGTERM or a hang-up.
  support::arreter_enfants_sur_signal();
  if (const auto env = reglages::load_env()) {
    // Before anything else, so that the user knows which of the repository's settings were not taken.
    if (const std::string avertissement = reglages::avertissement_env(*env); !avertissement.empty())
      std::cerr << support::assainir_si_terminal(avertissement, true) << '\n';
  }
  const std::vector<std::string> brut(argv + 1, argv + argc);
  if (auto statut = essayer_commande(brut, std::cout, installation)) return *statut;
  const auto& constantes = reglages::constantes();
  Analyse analyse = analyser_arguments(brut, constantes.DEFAULT_MODEL, constantes.DEFAULT_HOST);
  std::cout << analyse.sortie;
  std::cerr << analyse.erreurs;
  if (!analyse.arguments) return analyse.statut;

  Demarrage demarrage{std::move(*analyse.arguments), {}, nullptr};
  const Arguments& arguments = demarrage.arguments;
  demarrage.interrupteurs =
      reglages::resoudre_interrupteurs({arguments.read_only, arguments.sandbox, arguments.no_sandbox,
                                        arguments.sandbox_backend, arguments.sandbox_no_net});
  demarrage.politique = reglages::fabriquer_politique(arguments.yes, arguments.run_mode);
  const std::string workspace = filesystem::detect(arguments.workspace).string();
  const ArretMcp arret(std::make_shared<mcp::McpManager>());
  montrer_warnings(arret.manager->start(workspace), arguments.plain);
  const std::unique_ptr<Agent> agent = construire_agent(demarrage, workspace, arret.manager);
  const reglages::Interrupteurs& interrupteurs = demarrage.interrupteurs;
  commandes::Session session{.agent = *agent,
                             .ollama_host = arguments.host,
                             .plain = arguments.plain,
                             .confirm_run = demarrage.politique->demande_confirmation(),
                             .run_policy = demarrage.politique,
                             .sandbox = interrupteurs.sandbox_effectif,
                             .sandbox_backend = interrupteurs.libelle_sandbox,
                             .mcp = arret.manager};
  commandes::choisir_mode_demarrage(session);
  GardeSigint garde;
  Lanceur lanceur{arguments, session, garde};
  if (arguments.prompt) return une_requete(lanceur);
  return boucle_interactive(lanceur);
}

}  // namespace

int main(int argc, char** argv, Installation installation) {
  // A failure no layer expected (memory, a file system that vanished) ends with a French message and
  // status 1, not with std::terminate.
  try {
    return lancer(argc, argv, installation);
  } catch (const std::exception& erreur) {
    std::cerr << "velquin : erreur inattendue : " << support::assainir_si_terminal(erreur.what(), true)
              << '\n';
  } catch (...) {
    std::cerr << "velquin : erreur inattendue\n";
  }
  return 1;
}

}  // namespace velquin::cli
