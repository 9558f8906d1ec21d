/*
 * Answers the general commands: help, session status, screen clearing, version and tool list.
 * Status works in two steps: the command copies the live values of the agent and session into a
 * Statut, and formater_statut turns that plain record into text without touching the session. Help
 * is built from the command tables of the registry, plus some fixed text.
 */
#include "velquin/cli/commandes/general.hpp"

#include "velquin/cli/commandes/affichage.hpp"
#include "velquin/cli/commandes/registre.hpp"
#include "velquin/cli/console/bandeau.hpp"
#include "velquin/cloud/client_cloud.hpp"
#include "velquin/reglages/environnement.hpp"
#include "velquin/support/assainir.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::commandes {

namespace {

using console::C;

constexpr std::size_t LARGEUR_CLE = 12;

// Pads the key to LARGEUR_CLE characters: "model" gets 7 spaces. "lecture seule" has 13
// characters, so the test keeps the unsigned subtraction from wrapping and the colon follows at
// once. Characters are counted, not bytes, or the ê of "fenêtre" would shift its column. The line
// ends with a newline, which formater_statut relies on.
std::string champ(const std::string& cle, const std::string& valeur) {
  const std::size_t longueur = support::nb_caracteres(cle);
  const std::string marge(longueur < LARGEUR_CLE ? LARGEUR_CLE - longueur : 0, ' ');
  return cle + marge + ": " + valeur + "\n";
}

// Read-only wins over everything, then an explicit mode; confirm_run decides only when the mode is
// empty.
std::string mode_affiche(const Statut& s) {
  if (s.read_only) return "—";
  if (!s.run_mode.empty()) return s.run_mode;
  return s.confirm_run ? "ask" : "auto";
}

// A budget of 0 means no limit, so the count stands alone: 1200 characters give "1200", or
// "1200/8000" with a budget of 8000.
std::string fenetre(std::size_t envoyes, long budget) {
  return budget == 0 ? std::to_string(envoyes) : std::to_string(envoyes) + "/" + std::to_string(budget);
}

// Appends to the caller's text. Commands and subcommands come from COMMAND_GROUPS and SUBCOMMANDS,
// so an entry added there appears in the help with no change here.
void lignes_groupes(std::string& texte, const console::Pinceau& p) {
  for (const auto& groupe : COMMAND_GROUPS) {
    texte += p("  " + std::string(groupe.titre), C::ACCENT, C::BOLD) + "\n";
    for (const auto& commande : groupe.commandes) {
      texte += "    " + p(commande.nom, C::ACCENT) + "  " + std::string(commande.description) + "\n";
    }
    texte += "\n";
  }
  texte += p("  Sous-commandes", C::ACCENT, C::BOLD) + "\n";
  for (const auto& [commande, sous] : SUBCOMMANDS) {
    for (const auto& [mot, description] : sous) {
      texte += "    " + p(std::string(commande) + " " + std::string(mot), C::ACCENT) + "  " +
               std::string(description) + "\n";
    }
  }
}

}  // namespace

std::string formater_statut(const Statut& s) {
  std::string bloc = champ("workspace", s.workspace) + champ("model", s.model);
  // Shows either the service address or the local host, never both, according to the client in
  // use.
  bloc += s.cloud ? champ("api", s.url_cloud) : champ("ollama", s.ollama_host);
  bloc += champ("client", s.cloud ? "cloud" : "local");
  bloc += champ("lecture seule", s.read_only ? "oui" : "non");
  bloc += champ("run mode", mode_affiche(s));
  // A named backend is more precise than the yes or no, so it takes precedence over the flag.
  bloc += champ("sandbox", !s.sandbox_backend.empty() ? s.sandbox_backend : (s.sandbox ? "oui" : "non"));
  bloc += champ("outils", s.outils.empty() ? "aucun" : support::joindre(s.outils, ", "));
  bloc += champ("tours max", std::to_string(s.tours_max));
  bloc += champ("tours user", std::to_string(s.tours_user));
  bloc += champ("todos", std::to_string(s.todos));
  bloc += champ("fenêtre", fenetre(s.chars_envoyes, s.context_char_budget));
  // Unlike the window above, this line disappears when the ceiling is 0, which means it is turned
  // off.
  if (s.ask_char_budget > 0) bloc += champ("ask plafond", fenetre(s.chars_envoyes, s.ask_char_budget));
  // Drops the newline left by the last champ; the block cannot be empty here, as pop_back
  // requires.
  bloc.pop_back();
  return bloc;
}

void help_cmd(Session& session, const Args&) {
  const auto p = pinceau(session);
  std::string texte = p("[■] Velquin — commandes /", C::ACCENT, C::BOLD) + "\n" +
                      p("  ↑↓ Tab pour naviguer dans la palette", C::DIM) + "\n\n";
  lignes_groupes(texte, p);
  texte +=
      "\n" + p("  Shell intégré:", C::DIM) + "\n    ls, cd, pwd, cat, mkdir, rm, cp, mv, grep, find, tree…\n";
  texte += "\n" + p("  Exemples:", C::DIM) + "\n";
  for (const char* exemple : {"/find *.py", "/grep TODO", "/read README.md", "/model list", "/run smart",
                              "/export conversation.md"}) {
    texte += "    " + std::string(exemple) + "\n";
  }
  texte += "\n  Texte libre → agent IA  ·  quit → quitter";
  out(texte);
}

// Gathers a snapshot for formater_statut; a new status line needs a field filled here and a champ
// there.
void status(Session& session, const Args&) {
  const agent::Agent& agent = session.agent;
  Statut s;
  // Cleaned here because formater_statut prints the workspace as given, and a directory name may
  // hold escape sequences.
  s.workspace = support::assainir_si_terminal(agent.workspace().string());
  s.model = agent.modele();
  s.ollama_host = session.ollama_host;
  s.cloud = agent.cloud();
  // Left empty for a local client, where formater_statut does not read it.
  if (s.cloud) s.url_cloud = cloud::url_cloud();
  s.outils = agent.outils().names();
  s.tours_user = user_turns(session);
  s.tours_max = agent.tours_max();
  s.read_only = agent.lecture_seule();
  s.confirm_run = session.confirm_run;
  s.run_mode = session.run_policy->mode();
  s.sandbox = session.sandbox;
  s.sandbox_backend = session.sandbox_backend;
  s.chars_envoyes = agent.chars_envoyes();
  s.context_char_budget = agent.budget_contexte();
  s.ask_char_budget = agent.budget_ask();
  s.todos = agent.plan().items().size();
  out(formater_statut(s));
}

// Passes the current model, workspace and client kind, so the redrawn screen reflects changes made
// since the session began.
void clear(Session& session, const Args&) {
  console::clear_and_redraw(session.agent.modele(), session.agent.workspace().string(), session.plain,
                            session.agent.cloud());
}

void version_cmd(Session&, const Args&) { out("Velquin " + reglages::version()); }

void tools(Session& session, const Args&) {
  const auto p = pinceau(session);
  std::string texte = p("[■] Outils", C::ACCENT, C::BOLD) + "\n";
  for (const auto& nom : session.agent.outils().names()) texte += "\n  " + p(nom, C::ACCENT);
  out(texte);
}

}  // namespace velquin::cli::commandes
