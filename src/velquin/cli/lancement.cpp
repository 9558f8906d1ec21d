#include "velquin/cli/lancement.hpp"

#include <atomic>
#include <iostream>

#include "velquin/agent/agent.hpp"
#include "velquin/agent/constantes.hpp"
#include "velquin/agent/erreurs_modele.hpp"
#include "velquin/cli/arguments.hpp"
#include "velquin/cli/console/bandeau.hpp"
#include "velquin/cli/console/reflexion.hpp"
#include "velquin/cli/console/rendu.hpp"
#include "velquin/cli/console/traces.hpp"
#include "velquin/cli/distribution.hpp"
#include "velquin/cli/interruption/sigint.hpp"
#include "velquin/environnement.hpp"
#include "velquin/securite.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli {

namespace {

using agent::Agent;
using agent::AgentInterrupted;
using interruption::GardeSigint;

constexpr int STATUT_ERREUR = 1;
constexpr int STATUT_INTERRUPTION = 130;

struct Session {
  Arguments arguments;
  bool read_only = false;
  std::unique_ptr<Agent> agent;
};

enum class Issue { reponse, interrompue, erreur };

void _on_tool(const std::string& phase, const std::string& nom, const support::Json& donnees) {
  if (phase == "start") console::show_tool_start(nom, donnees);
  else console::show_tool_done(nom, donnees);
}

std::unique_ptr<Agent> construire_agent(const Arguments& arguments, bool read_only) {
  agent::OptionsAgent options;
  options.model = arguments.model;
  options.host = arguments.host;
  options.read_only = read_only;
  if (!arguments.plain) {
    options.on_status = console::show_status;
    options.on_tool = _on_tool;
    options.on_thinking = [] { return std::make_shared<console::Thinking>(); };
  }
  return Agent::files(arguments.workspace, std::move(options));
}

// Slash commands have no dispatcher yet: every one of them is unknown.
bool router_commande(const std::string& ligne) {
  const std::string propre = support::rogner(ligne);
  if (propre.empty() || propre.front() != '/') return false;
  const std::string commande = support::minuscules(propre.substr(0, propre.find(' ')));
  console::show_error("Commande inconnue: " + commande + " — /help");
  return true;
}

// Runs one request; Ctrl-C cancels it. On success `reponse` holds the answer.
Issue demander(Session& session, GardeSigint& garde, const std::string& demande, std::string& reponse) {
  std::atomic<bool> interrompue{false};
  Agent& agent = *session.agent;
  agent.reinitialiser_annulation = [&] {
    agent.effacer_annulation();
    if (interrompue.load()) agent.marquer_annulation();
  };
  try {
    interruption::executer_interruptible(
        garde, [&] { reponse = agent.ask(demande); },
        [&] {
          interrompue.store(true);
          agent.cancel();
        });
    agent.reinitialiser_annulation = nullptr;
    return Issue::reponse;
  } catch (const AgentInterrupted&) {
    agent.reinitialiser_annulation = nullptr;
    if (!session.arguments.plain) console::show_status("interrompu");
    return Issue::interrompue;
  } catch (const std::exception& erreur) {
    agent.reinitialiser_annulation = nullptr;
    console::show_error(erreur.what(), agent::ask_error_hint(erreur, session.arguments.model));
    return Issue::erreur;
  }
}

// The mode the command line asks for; the run policy's full resolution (environment, saved mode)
// takes its place once commands can run.
std::string mode_run(const Arguments& arguments) {
  if (arguments.yes) return "auto";
  return arguments.run_mode.value_or("smart");
}

// No sandbox is in force yet: the backends are still to come.
console::Modes modes(const Session& session) {
  const std::string mode = mode_run(session.arguments);
  return {session.read_only, mode != "auto", mode, false, ""};
}

void afficher_reponse(const Session& session, const std::string& reponse) {
  if (session.arguments.plain) std::cout << reponse << "\n" << std::flush;
  else console::show_reply(reponse);
}

int une_requete(Session& session, GardeSigint& garde) {
  const std::string& demande = *session.arguments.prompt;
  if (router_commande(demande)) return 0;
  if (!session.arguments.plain) console::show_banner_compact(modes(session));
  std::string reponse;
  switch (demander(session, garde, demande, reponse)) {
    case Issue::reponse:
      afficher_reponse(session, reponse);
      return 0;
    case Issue::interrompue:
      return STATUT_INTERRUPTION;
    case Issue::erreur:
      break;
  }
  return STATUT_ERREUR;
}

std::string entete_simple(const Session& session) {
  const std::string suffixe = session.read_only ? "lecture seule" : "run:" + mode_run(session.arguments);
  return "Velquin — " + session.arguments.model + " (" + suffixe + ")\nworkspace: " +
         session.agent->workspace.string() + "\n\n";
}

bool mot_de_sortie(const std::string& ligne) {
  const std::string mot = support::minuscules(ligne);
  return mot == "q" || mot == "exit" || mot == "quit";
}

std::string invite(const Session& session) {
  const std::string espace = session.agent->workspace.string();
  return session.arguments.plain ? "> " + espace + " $ " : console::prompt(espace);
}

void lignes_interactives(Session& session, GardeSigint& garde) {
  interruption::LecteurLignes lecteur(garde);
  while (true) {
    std::cout << invite(session) << std::flush;
    auto lue = lecteur.lire();
    if (!lue) {
      std::cout << "\n" << std::flush;
      return;
    }
    const std::string ligne = support::rogner(support::reparer_utf8(*lue));
    if (ligne.empty()) continue;
    if (mot_de_sortie(ligne)) return;
    if (router_commande(ligne)) continue;
    std::string reponse;
    if (demander(session, garde, ligne, reponse) == Issue::reponse) afficher_reponse(session, reponse);
  }
}

void boucle_interactive(Session& session, GardeSigint& garde) {
  const bool plain = session.arguments.plain;
  if (plain) std::cout << entete_simple(session) << std::flush;
  else console::show_banner(session.arguments.model, session.agent->workspace.string(), false, modes(session));
  lignes_interactives(session, garde);
  if (!plain) console::show_farewell();
}

}  // namespace

int main(int argc, char** argv) {
  load_env();
  const std::vector<std::string> brut(argv + 1, argv + argc);
  if (auto statut = essayer_commande(brut, std::cout)) return *statut;
  const auto& constantes = agent::constantes();
  Analyse analyse = analyser_arguments(brut, constantes.DEFAULT_MODEL, constantes.DEFAULT_HOST);
  std::cout << analyse.sortie;
  std::cerr << analyse.erreurs;
  if (!analyse.arguments) return analyse.statut;

  Session session{std::move(*analyse.arguments), false, nullptr};
  session.read_only = lecture_seule_demandee(session.arguments.read_only);
  session.agent = construire_agent(session.arguments, session.read_only);
  GardeSigint garde;
  if (session.arguments.prompt) return une_requete(session, garde);
  boucle_interactive(session, garde);
  return 0;
}

}  // namespace velquin::cli
