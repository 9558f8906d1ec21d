/*
 * Takes a typed line through alias expansion, word cutting and the read-only check, then either
 * handles the verb here or starts a child. A child's line is prepared with the agent's workspace
 * and sandbox options, given a UTF-8 locale, and run captured or in the foreground depending on
 * whether a screen is active. The cd branch moves both the process directory and the agent's
 * workspace, which the later steps rely on.
 */
#include "velquin/cli/shell/execution.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "velquin/cli/console/bandeau.hpp"
#include "velquin/cli/console/couleurs.hpp"
#include "velquin/cli/console/sortie_ecran.hpp"
#include "velquin/cli/shell/detection.hpp"
#include "velquin/filesystem/operations/commande.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/reglages/securite.hpp"
#include "velquin/support/assainir.hpp"
#include "velquin/support/mots_shell.hpp"
#include "velquin/support/processus.hpp"
#include "velquin/support/texte_unicode.hpp"

extern char** environ;

namespace velquin::cli::shell {

const std::string_view AIDE_SHELL =
    "\n"
    "        Velquin — trois portes dans le prompt :\n"
    "\n"
    "        SHELL   ls, cd, pwd, cat, mkdir, rm, cp, mv, grep, find, tree…\n"
    "                (sandbox identique à l'outil run, si actif)\n"
    "\n"
    "        /CMD    /help · /path · /reset · /status · /model …  (↑↓ Tab pour naviguer)\n"
    "\n"
    "        AGENT   tout le reste → envoyé à Velquin + Ollama\n"
    "\n"
    "        quit    quitter Velquin\n"
    "    ";

namespace {

namespace fs = std::filesystem;
namespace ops = filesystem::operations;
using agent::Agent;
using console::C;

// These are exactly the verbs that run handles itself, so read-only mode starts no child. A verb
// added here without its own branch in run would reach executer_enfant.
constexpr std::array<std::string_view, 5> VERBES_LECTURE_SEULE = {"cd", "pwd", "help", "clear", "history"};

// Output that already carries its own colours is left as it is.
bool colore(std::string_view texte) { return texte.find('\x1b') != std::string_view::npos; }

void texte(std::string_view message, bool plain) {
  console::afficher(plain || colore(message) ? std::string(message) : console::paint(message, C::INK));
}

void erreur(std::string_view message, bool plain) {
  console::afficher(plain || colore(message) ? std::string(message) : console::paint(message, C::RED), true);
}

// "  · MESSAGE" dimmed, or MESSAGE alone in plain mode.
void note(const std::string& message, bool plain) {
  // Once painted, the message carries escape codes, so texte passes it through instead of painting
  // it again in INK.
  texte(plain ? message : console::paint("  · " + message, C::DIM), plain);
}

// A bare "cd" targets "~", and words after the first argument are ignored. Exceptions from
// resolving or entering the folder end as a printed "cd: " error.
void changer_dossier(const std::vector<std::string>& mots, Agent& agent, bool plain) {
  const std::string cible = mots.size() > 1 ? mots[1] : "~";
  try {
    // The system would read a path only up to its first NUL and enter another folder.
    if (cible.find('\0') != std::string::npos) throw std::invalid_argument("caractère nul dans le chemin");
    const fs::path chemin = ops::resolve(cible, agent.workspace());
    std::error_code ignoree;
    // With the error_code overload, a missing or unreadable path yields false instead of throwing,
    // and gets the same message as a plain file.
    if (!fs::is_directory(chemin, ignoree)) {
      erreur("cd: pas un répertoire: " + cible, plain);
      return;
    }
    // The process moves first: if chdir fails, the throw skips set_workspace and the agent keeps
    // its former workspace.
    if (::chdir(chemin.c_str()) != 0)
      throw std::system_error(errno, std::generic_category(), chemin.string());
    agent.set_workspace(chemin.string());
    // Only the displayed copy is sanitised; the agent has received the path unchanged.
    const std::string montre = support::assainir_si_terminal(chemin.string());
    texte(plain ? montre : console::paint("  workspace → " + montre, C::DIM), plain);
  } catch (const std::exception& exc) {
    erreur(std::string("cd: ") + exc.what(), plain);
  }
}

void effacer(const Agent& agent, bool plain) {
  console::Modes modes;
  modes.read_only = agent.lecture_seule();
  modes.sandbox = agent.options_sandbox().sandbox != false;
  console::clear_and_redraw(agent.modele(), agent.workspace().string(), plain, agent.cloud(), modes);
}

// The child's environment: the preparation's, or the program's own; either way a locale that
// reads and writes UTF-8, which the program's own always gets and a prepared one only lacking it.
void fixer_locale(support::Lancement& lancement) {
  // Recorded before emplace, after which the two cases could no longer be told apart.
  const bool propre = !lancement.environnement.has_value();
  if (propre) {
    lancement.environnement.emplace();
    for (char** e = environ; *e != nullptr; ++e) lancement.environnement->emplace_back(*e);
  }
  auto& env = *lancement.environnement;
  // LC_ALL is the variable to set because it overrides LANG and the other LC_ variables. A
  // prepared "LC_ALL=fr_FR.UTF-8" is kept, but an empty "LC_ALL=" counts as lacking and is
  // replaced.
  const auto existante =
      std::ranges::find_if(env, [](const std::string& v) { return v.starts_with("LC_ALL="); });
  if (existante == env.end())
    env.emplace_back("LC_ALL=C.UTF-8");
  else if (propre || *existante == "LC_ALL=")
    *existante = "LC_ALL=C.UTF-8";
}

std::string sans_lf_final(std::string texte) {
  while (!texte.empty() && texte.back() == '\n') texte.pop_back();
  return texte;
}

// Inside the full-screen application the child must not touch the terminal: its input is empty, its
// output is captured and written into the journal once it has ended. An interruption of the line
// kills its whole process group, whatever it started in the background.
void executer_dans_ecran(support::Lancement lancement, const console::SortieEcran& ecran, bool plain) {
  lancement.entree = "";
  // The maximum duration means no practical time limit: the wait ends with the child or through
  // the screen's interruption flag.
  const auto capture =
      support::executer_capture(lancement, std::chrono::milliseconds::max(), &ecran.interruption_processus());
  // A program may write any bytes, so both streams are repaired before they are displayed.
  const std::string sortie = support::reparer_utf8(capture.sortie.vue());
  const std::string erreurs = support::reparer_utf8(capture.erreurs.vue());
  // Output made only of newlines is dropped. Otherwise only the final ones go: "a\n\n" is shown as
  // "a", and leading newlines stay.
  if (sortie.find_first_not_of('\n') != std::string::npos) texte(sans_lf_final(sortie), plain);
  if (!support::est_blanc(erreurs)) erreur(sans_lf_final(erreurs), plain);
  // Interruption is tested first, so a killed child is reported as such and not by its exit code.
  // Code 0 adds no note.
  if (capture.interrompu || capture.code < 0)
    note("interrompu", plain);
  else if (capture.code > 0)
    note("code " + std::to_string(capture.code), plain);
}

void executer_au_terminal(const support::Lancement& lancement) {
  // The child writes straight to the same terminal, so text still buffered here must go out first
  // or it would appear after the child's output.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  support::executer_au_premier_plan(lancement);
}

void executer_enfant(const std::string& ligne, const Agent& agent, bool plain) {
  auto preparee = ops::preparer_execution(ligne, agent.workspace(), agent.options_sandbox());
  // The preparation yields either an error message or a Preparation; with a message there is
  // nothing to launch.
  if (const auto* message = std::get_if<std::string>(&preparee)) {
    erreur(*message, plain);
    return;
  }
  const ops::Preparation& preparation = std::get<ops::Preparation>(preparee);
  try {
    auto lancement = ops::lancement_de(preparation);
    fixer_locale(lancement);
    if (const auto ecran = console::ecran_actif())
      executer_dans_ecran(lancement, *ecran, plain);
    else
      executer_au_terminal(lancement);
  } catch (const std::exception& exc) {
    erreur(exc.what(), plain);
  }
  // Placed after the handler so that it also runs when the launch has thrown a std::exception.
  ops::nettoyer(preparation);
}

}  // namespace

bool run(std::string_view ligne, Agent& agent, bool plain) {
  // Expanding before the verb is examined lets "cls" take the clear branch and "cs" the cd branch.
  const std::string etendue = expand_aliases(support::rogner(ligne));
  if (etendue.empty()) return true;
  const auto decoupage = support::decouper_mots(etendue);
  if (decoupage.erreur) {
    erreur(*decoupage.erreur, plain);
    return true;
  }
  // Guards the call to front() below, which needs at least one word.
  if (decoupage.mots.empty()) return true;
  const std::string& verbe = decoupage.mots.front();
  // The verb compared is the expanded one, so "ll" is refused as "ls" while "cls" is accepted as
  // "clear".
  if (agent.lecture_seule() && std::ranges::find(VERBES_LECTURE_SEULE, verbe) == VERBES_LECTURE_SEULE.end()) {
    erreur(reglages::ERREUR_SHELL_LECTURE_SEULE, plain);
  } else if (verbe == "clear") {
    effacer(agent, plain);
  } else if (verbe == "cd") {
    changer_dossier(decoupage.mots, agent, plain);
  } else if (verbe == "pwd") {
    texte(support::assainir_si_terminal(agent.workspace().string()), plain);
  } else if (verbe == "help") {
    texte(plain ? std::string(AIDE_SHELL) : console::paint(AIDE_SHELL, C::ACCENT), plain);
  } else if (verbe == "history") {
    texte(AUCUN_HISTORIQUE, plain);
  } else {
    // The child is given the line's text and not the cut words, so unquoted wildcards in a line
    // without an alias stay as typed.
    executer_enfant(etendue, agent, plain);
  }
  return true;
}

}  // namespace velquin::cli::shell
