/*
 * Handles /run: without an argument it shows the policy's mode and session patterns, otherwise it
 * changes the mode or clears the patterns. The state lives in the session's run_policy, which must
 * not be null; confirm_run is a copy of one of its answers and is refreshed after each change of
 * mode.
 */
#include "velquin/cli/commandes/run_mode.hpp"

#include "velquin/cli/commandes/affichage.hpp"
#include "velquin/support/assainir.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::commandes {

namespace {

using console::C;

std::string explication(const console::Pinceau& p, std::string_view mode) {
  std::string texte;
  if (mode == "ask")
    texte = "Demande avant chaque run.";
  else if (mode == "auto")
    texte = "Exécute tous les run sans demande.";
  else if (mode == "smart")
    texte = "Demande seulement les commandes risquées.";
  return p("  " + texte, C::DIM);
}

void montrer(Session& session) {
  const auto p = pinceau(session);
  const reglages::RunPolicy& politique = *session.run_policy;
  const std::string mode = politique.mode();
  std::string texte = p("  Mode run : " + mode, C::ACCENT, C::BOLD) + "\n" + explication(p, mode) + "\n";
  const auto motifs = politique.motifs();
  if (motifs.empty())
    texte += p("  Aucun motif session.", C::DIM) + "\n";
  else
    texte += p("  Motifs session :", C::DIM) + "\n";
  for (const auto& motif : motifs) texte += "    · " + support::assainir(motif) + "\n";
  out(texte + p("  /run ask|auto|smart  ·  /run clear", C::MUTE));
}

void changer(Session& session, const std::string& mode) {
  // Tested before anything is touched, so a read-only session keeps its mode.
  if (session.agent.lecture_seule()) {
    out("Mode lecture seule : /run ignoré.", true);
    return;
  }
  if (const auto erreur = session.run_policy->definir_mode(mode)) {
    out(*erreur, true);
    return;
  }
  // Comes after definir_mode has succeeded: Session::modes() reports this copy, which would
  // otherwise still show the old mode's answer.
  session.confirm_run = session.run_policy->demande_confirmation();
  const auto p = pinceau(session);
  std::string texte = p("  Mode run → " + mode, C::ACCENT, C::BOLD) + "\n" + explication(p, mode);
  if (mode == "ask") texte += "\n" + p("  Sur l'invite : o oui · a toujours · s cette cmd · N non", C::MUTE);
  out(texte);
}

}  // namespace

void run_mode_cmd(Session& session, const Args& args) {
  if (args.empty()) {
    montrer(session);
    return;
  }
  // Trimmed and lower-cased, so " Auto " is taken as "auto". The word "clear" is handled here and
  // does not go through changer's read-only test.
  const std::string action = support::minuscules(support::rogner(args.front()));
  if (action == "clear") {
    session.run_policy->vider_motifs();
    out(pinceau(session)("  Motifs de session effacés.", C::DIM));
  } else if (reglages::est_mode(action)) {
    changer(session, action);
  } else {
    out("Usage : /run [ask|auto|smart|clear]", true);
  }
}

}  // namespace velquin::cli::commandes
