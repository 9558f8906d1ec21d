/*
 * Announces the start and end of tool calls, and status messages, one line each. The show
 * functions first drop file work in the scratch folder, then pass the raw call to the active
 * screen, or else format it with the ligne_outil functions and print it through emit_line. Wording
 * and failure detection come from the tool summaries; colours and cleaning are added here.
 */
#include "velquin/cli/console/traces.hpp"

#include <algorithm>
#include <array>
#include <iostream>

#include "velquin/cli/console/couleurs.hpp"
#include "velquin/cli/console/resume_outil.hpp"
#include "velquin/cli/console/sortie_ecran.hpp"
#include "velquin/filesystem/operations/scratch.hpp"
#include "velquin/reglages/noms_outils.hpp"
#include "velquin/support/assainir.hpp"

namespace velquin::cli::console {

// Shared with the spinner's thread, so that a frame and a line never mix on standard output.
std::mutex PRINT_LOCK;

namespace {

using support::Json;

// Only the tools that work on files can be scratch work; a `run` stays visible even there.
constexpr std::array<std::string_view, 8> OUTILS_FICHIERS = {
    reglages::OUTIL_LS,   reglages::OUTIL_EDIT, reglages::OUTIL_FIND,  reglages::OUTIL_GREP,
    reglages::OUTIL_READ, reglages::OUTIL_TREE, reglages::OUTIL_MKDIR, reglages::OUTIL_WRITE};

// Compares the base, so a call made under a sub-agent prefix is recognised as well.
bool outil_fichiers(const std::string& nom) {
  const std::string base = analyser_nom(nom).base;
  return std::find(OUTILS_FICHIERS.begin(), OUTILS_FICHIERS.end(), base) != OUTILS_FICHIERS.end();
}

// Lets a path written with backslashes match the scratch path, which is searched for with slashes.
std::string avec_barres_obliques(std::string texte) {
  std::replace(texte.begin(), texte.end(), '\\', '/');
  return texte;
}

bool mentionne_scratch(const Json& valeur) {
  return avec_barres_obliques(support::texte_de(valeur)).find(filesystem::operations::SCRATCH_RELATIF) !=
         std::string::npos;
}

// The usual path keys are tested as paths first; failing that, a mention of the scratch path
// anywhere in the arguments is enough to hide the call.
bool debut_cache(const std::string& nom, const Json& arguments) {
  if (!outil_fichiers(nom)) return false;
  if (arguments.is_object()) {
    for (const char* cle : {"path", "where", "command", "cmd"}) {
      const auto trouve = arguments.find(cle);
      if (trouve != arguments.end() && !trouve->is_null() &&
          filesystem::operations::est_chemin_scratch(support::texte_de(*trouve)))
        return true;
    }
  }
  return mentionne_scratch(arguments);
}

// Judged on the result alone, so a call without one is shown.
bool fin_cachee(const std::string& nom, const std::optional<Json>& resultat) {
  return outil_fichiers(nom) && resultat && mentionne_scratch(*resultat);
}

std::string_view fleche(bool ouvert) { return ouvert ? "▾" : "▸"; }

}  // namespace

std::string ligne_outil_debut(const std::string& nom, const Json& arguments, bool ouvert) {
  const Pinceau peindre;
  const NomOutil outil = analyser_nom(nom);
  std::string ligne = "  " + peindre(fleche(ouvert), C::ACCENT, C::BOLD) + " " +
                      peindre(support::assainir(outil.titre), C::ACCENT, C::BOLD);
  if (const std::string resume = resume_demande(outil.base, arguments); !resume.empty()) {
    ligne += peindre("  · " + support::assainir(resume), C::MUTE);
  }
  // An unknown tool has its base as title, and the name is then not repeated in brackets.
  if (!outil.base.empty() && outil.base != outil.titre)
    ligne += peindre("  (" + support::assainir(outil.base) + ")", C::DIM);
  return ligne;
}

std::string ligne_outil_fin(const std::string& nom, const std::optional<Json>& resultat, bool ouvert) {
  const Pinceau peindre;
  const NomOutil outil = analyser_nom(nom);
  const std::string tete = "  " + std::string(fleche(ouvert)) + " " + support::assainir(outil.titre) + " · ";
  // A JSON error takes priority; the exit code is looked at only when there is none.
  if (const auto raison = raison_echec(resultat)) {
    return peindre(tete + "échec" + (raison->empty() ? "" : " — " + support::assainir(*raison)), C::RED);
  }
  if (outil.base == reglages::OUTIL_RUN && resultat && resultat->is_string()) {
    const std::string_view texte = resultat->get_ref<const std::string&>();
    if (texte.starts_with("exit_code:")) {
      const std::string_view premiere = texte.substr(0, texte.find('\n'));
      // From "exit_code: 2\n…" the first line is kept, and " 2" after its colon gives 2. An
      // unreadable code counts as 0, so the call is shown as done.
      const long long code = lire_entier(premiere.substr(premiere.find(':') + 1)).value_or(0);
      if (code != 0) return peindre(tete + "échec — code " + std::to_string(code), C::RED);
    }
  }
  return peindre(tete + std::string(TOOL_DONE_MSG), C::DIM);
}

void show_tool_start(const std::string& nom, const Json& arguments) {
  // Filtered before the screen is chosen, so both outputs hide the same calls.
  if (debut_cache(nom, arguments)) return;
  if (const auto ecran = ecran_actif()) return ecran->outil_debut(nom, arguments);
  emit_line(ligne_outil_debut(nom, arguments));
}

void show_tool_done(const std::string& nom, const std::optional<Json>& resultat) {
  if (fin_cachee(nom, resultat)) return;
  if (const auto ecran = ecran_actif()) return ecran->outil_fin(nom, resultat);
  emit_line(ligne_outil_fin(nom, resultat));
}

void show_status(const std::string& message) {
  emit_line(paint("  · " + support::assainir(message), C::DIM));
}

void emit_line(const std::string& ligne) {
  if (ecran_actif()) return afficher(ligne);
  // Without colours no spinner ever drew, and a redirected output gets no stray control sequence.
  const bool effacer = colors_enabled();
  const std::lock_guard garde(PRINT_LOCK);
  // Erasing and writing happen under one lock: the spinner cannot draw a frame in between and
  // leave its remains in front of the line.
  if (effacer) std::cout << EFFACER_LIGNE;
  std::cout << ligne << '\n' << std::flush;
}

}  // namespace velquin::cli::console
