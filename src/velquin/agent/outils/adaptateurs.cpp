/*
 * Builds the file, shell and search tools offered to the model, each pairing a French description
 * and parameter list with a handler that takes JSON arguments and returns text. Tools with a path
 * argument go through avec_chemin, which normalises the path, refuses it outside the workspace,
 * runs the operation and shortens the paths in its result. The shell and search handlers take no
 * path and bypass that wrapper. filesystem_tools fixes the workspace once and every handler keeps
 * its own copy, so the tools share no mutable state here.
 */
#include "velquin/agent/outils/adaptateurs.hpp"

#include <algorithm>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

#include "velquin/filesystem/espace.hpp"
#include "velquin/filesystem/index/fts.hpp"
#include "velquin/filesystem/operations/arbre.hpp"
#include "velquin/filesystem/operations/chercher.hpp"
#include "velquin/filesystem/operations/confinement.hpp"
#include "velquin/filesystem/operations/creer_dossier.hpp"
#include "velquin/filesystem/operations/lister.hpp"
#include "velquin/filesystem/operations/parcours.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/filesystem/operations/texte.hpp"
#include "velquin/filesystem/operations/trouver.hpp"
#include "velquin/reglages/noms_outils.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::agent::outils {

namespace fs = std::filesystem;
namespace ops = filesystem::operations;
using modele::Outil;
using modele::Parametre;
using modele::TypeParametre;
using support::Json;

namespace {

// Lays out the summary, a blank line, "Args:", then one line per parameter indented by four
// spaces, such as "    where: Racine de recherche.". The names here are plain text, not checked
// against the Parametre list, so both must be changed together.
std::string documentation(std::string_view resume,
                          std::initializer_list<std::pair<const char*, const char*>> args) {
  std::string doc(resume);
  doc += "\n\nArgs:\n";
  for (const auto& [nom, description] : args)
    doc.append("    ").append(nom).append(": ").append(description).append("\n");
  return doc;
}

// The missing default (nullopt) is what sets this apart from the helpers below, which all supply
// one.
modele::Parametre texte_requis(const char* nom) { return {nom, modele::TypeParametre::texte, std::nullopt}; }
modele::Parametre texte_par_defaut(const char* nom, const char* defaut) {
  return {nom, modele::TypeParametre::texte, Json(defaut)};
}
modele::Parametre entier(const char* nom, long defaut) {
  return {nom, modele::TypeParametre::entier, Json(defaut)};
}
modele::Parametre booleen(const char* nom, bool defaut) {
  return {nom, modele::TypeParametre::booleen, Json(defaut)};
}

// The refusal of a path that resolves (every link followed, a dangling one to the path it names)
// neither to the workspace nor below it.
std::optional<Json> hors_workspace(const fs::path& workspace, const std::string& chemin) {
  // Stays false unless every step below succeeds, so an exception or an empty result leads to the
  // refusal.
  bool dedans = false;
  try {
    // Every link followed, a dangling one included: a write through it would create its target.
    const auto resolu = ops::resoudre_liens(ops::resolve(chemin, workspace));
    dedans = resolu && ops::est_dans(*resolu, workspace);
  } catch (const std::exception&) {
    // A path that cannot be resolved counts as outside.
  }
  if (dedans) return std::nullopt;
  // Gives back the path as it was requested, not the place its links lead to.
  return Json{{"error", ERREUR_HORS_WORKSPACE}, {"path", chemin}};
}

// A tool that takes a path under `cle`: refused outside the workspace, its result shortened. The
// operation reaches its files through `racine`, so that a link swapped in after the judgement cannot
// lead it outside either.
using Operation = std::function<Json(const Json& arguments, const ops::Racine& racine)>;
// Everything is captured by value because the returned handler outlives this call. `place` selects
// detail::where, which turns an empty or null value into "."; without it the argument is simply
// converted to text. Exceptions from the operation are not caught here and reach whoever called
// the handler.
std::function<std::string(const Json&)> avec_chemin(const fs::path& workspace, const char* cle, bool place,
                                                    Operation operation) {
  return [workspace, cle, place, operation = std::move(operation)](const Json& arguments) {
    // Reads the key without testing for it, so the arguments must already hold it, defaults
    // included.
    const std::string chemin = place ? detail::where(arguments[cle]) : support::texte_de(arguments[cle]);
    if (auto refus = hors_workspace(workspace, chemin)) return support::ecrire_json(*refus);
    Json copie = arguments;
    // The operation sees the very text that was judged, and always as a string: this is why the
    // handlers below can call get<std::string>() on the path even when the model sent an array or
    // null.
    copie[cle] = chemin;
    // Lives until the handler returns; operations receive its address and must not keep it.
    const ops::Racine racine(workspace);
    return support::ecrire_json(detail::raccourcir(workspace, operation(copie, racine)));
  };
}

modele::Outil tree(const fs::path& ws) {
  return {std::string(reglages::OUTIL_TREE),
          documentation(
              "Cartographie un répertoire en arborescence courte.",
              {{"where", "Point de départ (vide = espace de travail entier)."},
               {"max_depth", "Profondeur max. Défaut 2. Pour aller plus loin, viser un sous-dossier."}}),
          {texte_par_defaut("where", "."), entier("max_depth", 2)},
          false,
          std::nullopt,
          std::nullopt,
          avec_chemin(ws, "where", true, [ws](const Json& a, const ops::Racine&) {
            // A max_depth that does not convert to an integer falls back to 2, the declared
            // default. The 250 is fixed here and is not a parameter the model can set.
            Json arbre = ops::explore_tree(a["where"].get<std::string>(),
                                           ops::entier_de(a["max_depth"]).value_or(2), 250, ws);
            // A result without the "truncated" key, such as an error, counts as complete and gets
            // no hint.
            if (arbre.value("truncated", false)) arbre["indice"] = INDICE_ARBRE_TRONQUE;
            return arbre;
          })};
}

modele::Outil find(const fs::path& ws) {
  return {std::string(reglages::OUTIL_FIND),
          documentation("Cherche des fichiers réels sur disque (obligatoire avant de nommer des fichiers).",
                        {{"name_pattern", "Motif glob (ex: ``*.py``, ``config*``)."},
                         {"where", "Racine de recherche."},
                         {"extensions", "Extensions filtrées (ex: ``py,md,json``)."}}),
          {texte_par_defaut("name_pattern", "*"), texte_par_defaut("where", "."),
           texte_par_defaut("extensions", "")},
          false,
          std::nullopt,
          std::nullopt,
          avec_chemin(ws, "where", true, [ws](const Json& a, const ops::Racine&) {
            // The extensions go on as raw JSON, leaving their interpretation to the operation; the
            // two numbers cannot be changed by the model.
            return ops::find_paths(a["where"].get<std::string>(), support::texte_de(a["name_pattern"]),
                                   {a["extensions"], 25, 100}, ws);
          })};
}

modele::Outil grep(const fs::path& ws) {
  return {std::string(reglages::OUTIL_GREP),
          documentation("Cherche du texte dans les fichiers du workspace.",
                        {{"pattern", "Texte à trouver."},
                         {"where", "Racine de recherche."},
                         {"extensions", "Limiter à certaines extensions (ex: ``py,js``)."}}),
          {texte_requis("pattern"), texte_par_defaut("where", "."), texte_par_defaut("extensions", "")},
          false,
          std::nullopt,
          std::nullopt,
          avec_chemin(ws, "where", true, [ws](const Json& a, const ops::Racine& racine) {
            // These options are positional, so their order must follow the field order of the
            // options type: a field inserted there could shift the values without a compile error.
            return ops::grep_paths(a["where"].get<std::string>(), support::texte_de(a["pattern"]),
                                   {false, true, a["extensions"], 0, 25, 40, &racine}, ws);
          })};
}

modele::Outil read(const fs::path& ws) {
  return {std::string(reglages::OUTIL_READ),
          documentation("Lit un fichier (relatif au workspace ou absolu).",
                        {{"path", "Chemin du fichier."},
                         {"start_line", "Ligne de départ (1-indexée)."},
                         {"max_lines", "Nombre max de lignes (défaut 100)."}}),
          {texte_requis("path"), entier("start_line", 1), entier("max_lines", 100)},
          false,
          std::nullopt,
          std::nullopt,
          avec_chemin(ws, "path", false, [ws](const Json& a, const ops::Racine& racine) {
            // start_line is passed on as raw JSON, whereas max_lines first goes through clamp_int
            // with 100, the declared default, and the bounds 1 and 400.
            return ops::read_text(a["path"].get<std::string>(), a["start_line"],
                                  ops::clamp_int(a["max_lines"], 100, 1, 400), ws, &racine);
          })};
}

modele::Outil edit(const fs::path& ws) {
  return {std::string(reglages::OUTIL_EDIT),
          documentation(
              "Remplace un extrait unique, ou une plage de lignes.",
              {{"path", "Chemin du fichier existant."},
               {"old", "Extrait exact, sans le préfixe ``N|``. Vide si on utilise la plage."},
               {"new", "Texte de remplacement. Vide avec une plage : supprime ces lignes."},
               {"start_line", "Début de plage, 1-indexé. 0 si on utilise seulement old."},
               {"end_line",
                "Fin de plage inclusive. 0 si on utilise seulement old. Si old est aussi fourni, la plage "
                "n'est utilisée que lorsqu'elle recopie old."}}),
          {texte_requis("path"), texte_par_defaut("old", ""), texte_par_defaut("new", ""),
           entier("start_line", 0), entier("end_line", 0)},
          false,
          std::nullopt,
          std::nullopt,
          avec_chemin(ws, "path", false, [ws](const Json& a, const ops::Racine& racine) {
            // The old and new texts are both strings, so swapping them would still compile. The
            // line numbers stay raw JSON; their declared default of 0 means no range, which is
            // what a call giving only `old` relies on.
            return ops::replace_text(a["path"].get<std::string>(), support::texte_de(a["old"]),
                                     support::texte_de(a["new"]), a["start_line"], a["end_line"], ws,
                                     &racine);
          })};
}

modele::Outil write(const fs::path& ws) {
  return {std::string(reglages::OUTIL_WRITE),
          documentation("Crée ou remplace un fichier. Les dossiers parents sont créés.",
                        {{"path", "Chemin du fichier."}, {"content", "Contenu complet."}}),
          {texte_requis("path"), texte_requis("content")},
          false,
          std::nullopt,
          std::nullopt,
          avec_chemin(ws, "path", false, [ws](const Json& a, const ops::Racine& racine) {
            const std::string chemin = a["path"].get<std::string>();
            std::error_code erreur;
            // Has to be asked before the write, after which the file would exist in both cases.
            // With the error_code overload a failed query does not throw and reads as "did not
            // exist".
            const bool existait = fs::is_regular_file(ops::resolve(chemin, ws), erreur);
            Json resultat = ops::write_text(chemin, support::texte_de(a["content"]), false, ws, &racine);
            // A failed write is returned as it is, without the two flags that would suggest
            // something was written.
            if (resultat.contains("error")) return resultat;
            resultat.erase("append");
            // Exactly one of the two flags is true: overwriting an existing file gives
            // created=false and replaced=true.
            resultat["created"] = !existait;
            resultat["replaced"] = existait;
            return resultat;
          })};
}

modele::Outil mkdir(const fs::path& ws) {
  return {std::string(reglages::OUTIL_MKDIR),
          documentation("Crée un répertoire (relatif au workspace ou absolu).",
                        {{"path", "Chemin du dossier."}, {"parents", "Créer les parents manquants."}}),
          {texte_requis("path"), booleen("parents", true)},
          false,
          std::nullopt,
          std::nullopt,
          avec_chemin(ws, "path", false, [ws](const Json& a, const ops::Racine& racine) {
            // A value that cannot be read as a switch falls back to true, the same as the declared
            // default; keep the two in step.
            return ops::mkdir(a["path"].get<std::string>(),
                              support::interrupteur_json(a["parents"]).value_or(true), ws, &racine);
          })};
}

modele::Outil ls(const fs::path& ws) {
  return {std::string(reglages::OUTIL_LS),
          documentation("Liste le contenu réel d'un répertoire (obligatoire pour énumérer des fichiers).",
                        {{"where", "Répertoire à lister."}, {"recursive", "Parcourir les sous-dossiers."}}),
          {texte_par_defaut("where", "."), booleen("recursive", false)},
          false,
          std::nullopt,
          std::nullopt,
          avec_chemin(ws, "where", true, [ws](const Json& a, const ops::Racine&) {
            // An unreadable switch means no recursion, as declared. The 3 is fixed here and not
            // offered to the model.
            return ops::list_entries(a["where"].get<std::string>(),
                                     support::interrupteur_json(a["recursive"]).value_or(false), 3, ws);
          })};
}

// The command is free text with no path to judge, so avec_chemin does not apply: the workspace and
// the sandbox options are handed to run_command instead. The handler returns the text from
// formater_run, with no path shortening.
modele::Outil run(const fs::path& ws, const ops::OptionsSandbox& sandbox,
                  const std::shared_ptr<const support::Annulation>& annulation) {
  return {
      std::string(reglages::OUTIL_RUN),
      documentation("Lance une commande shell dans l'espace de travail.",
                    {{"command", "Ligne shell (tests, git, build). ``&&`` et les pipes sont permis."},
                     {"timeout",
                      "Secondes demandées. Par défaut 60 ; pour install / build / test le délai est allongé "
                      "automatiquement (jusqu'à 600 s). Passe une valeur > 60 pour forcer plus long, ou une "
                      "valeur basse pour couper plus tôt."}}),
      {texte_requis("command"), entier("timeout", 60)},
      false,
      std::nullopt,
      std::nullopt,
      [ws, sandbox, annulation](const Json& a) {
        // The captured shared_ptr keeps the cancellation object alive as long as the tool; the raw
        // pointer passed here is null when none was supplied.
        return ops::formater_run(
            ops::run_command(support::texte_de(a["command"]), ws, a["timeout"], sandbox, annulation.get()));
      }};
}

modele::Outil search(const fs::path& ws) {
  return {std::string(reglages::OUTIL_SEARCH),
          documentation(
              "Cherche dans l'index FTS du workspace (chemins, symboles, contenu).\n\n"
              "Préférer search à un tree profond sur un gros dépôt.",
              {{"query", "Mots ou symbole à trouver."}, {"limit", "Nombre max de résultats (plafonné)."}}),
          {texte_requis("query"), entier("limit", 20)},
          false,
          std::nullopt,
          std::nullopt,
          [ws](const Json& a) {
            // Failures, including those from opening the index, become a result with an error and
            // an empty "matches" array, so a reader of "matches" finds it in this case too.
            try {
              const std::string query = a["query"].is_null() ? "" : support::texte_de(a["query"]);
              // The index object is created for each search and destroyed afterwards; nothing is
              // held open between calls by this handler.
              return support::ecrire_json(
                  filesystem::index::IndexFTS(ws).search(query, ops::entier_de(a["limit"]).value_or(20)));
            } catch (const std::exception& erreur) {
              return support::ecrire_json(Json{{"error", erreur.what()}, {"matches", Json::array()}});
            }
          }};
}

// Paths of the result relative to the workspace; a path outside it, or one that cannot be resolved,
// keeps its text.
void raccourcir_valeur(const fs::path& workspace, Json& valeur) {
  // Rewrites in place. With a workspace /w, "/w/src/a.cpp" becomes "src/a.cpp", "/w" becomes "."
  // and "/etc/hosts" is left alone.
  if (!valeur.is_string()) return;
  try {
    const fs::path resolu = ops::resolve(valeur.get<std::string>(), workspace);
    if (!ops::est_dans(resolu, workspace)) return;
    // A purely textual computation that does not touch the disk, so both paths must be in the same
    // form for the prefix to match.
    const fs::path relatif = resolu.lexically_relative(workspace);
    valeur = relatif.empty() || relatif == "." ? std::string(".") : relatif.string();
  } catch (const std::exception&) {
    // A value that is no path of the workspace is shown as it came.
  }
}

}  // namespace

// Three outcomes: nullopt for a tool not listed here, an empty string for a listed tool called
// without a path, otherwise the path as the model wrote it, neither resolved nor checked. A new
// tool that writes to a path must be added to this test.
std::optional<std::string> chemin_ecrit(std::string_view nom, const Json& arguments) {
  if (nom != reglages::OUTIL_WRITE && nom != reglages::OUTIL_EDIT && nom != reglages::OUTIL_MKDIR)
    return std::nullopt;
  // Arguments that are not an object take the end iterator, so the next line handles them like a
  // missing key.
  const auto chemin = arguments.is_object() ? arguments.find("path") : arguments.end();
  return chemin == arguments.end() ? std::string() : support::texte_de(*chemin);
}

// Accepts what a model may send for a place: ["src", "tests"] gives "src,tests", while null, an
// empty array and an empty text all give ".".
std::string detail::where(const Json& brut) {
  std::string place;
  if (brut.is_array()) {
    for (std::size_t i = 0; i < brut.size(); ++i) place += (i ? "," : "") + support::texte_de(brut[i]);
  } else if (!brut.is_null()) {
    place = support::texte_de(brut);
  }
  return place.empty() ? "." : place;
}

// Works on its own copy and returns it. Only four top-level keys and the "path" of each match are
// rewritten; paths inside other text, such as file contents, stay as they are.
Json detail::raccourcir(const fs::path& workspace, Json resultat) {
  if (!resultat.is_object()) return resultat;
  for (const char* cle : {"path", "root", "written", "edited"}) {
    if (auto it = resultat.find(cle); it != resultat.end()) raccourcir_valeur(workspace, *it);
  }
  if (auto matches = resultat.find("matches"); matches != resultat.end() && matches->is_array()) {
    for (auto& match : *matches) {
      // The contains test comes first because operator[] on a mutable object would insert a null
      // "path" into a match that has none.
      if (match.is_object() && match.contains("path")) raccourcir_valeur(workspace, match["path"]);
    }
  }
  return resultat;
}

modele::Tools filesystem_tools(const std::optional<fs::path>& workspace, bool read_only,
                               const ops::OptionsSandbox& sandbox,
                               const std::shared_ptr<const support::Annulation>& annulation) {
  // Detection runs once, so all the tools agree on one workspace; without a given path the choice
  // is left to detect.
  const fs::path ws =
      filesystem::detect(workspace ? std::optional<std::string>(workspace->string()) : std::nullopt);
  // Read-only mode leaves out edit, write, mkdir and run altogether rather than refusing them when
  // called; the sandbox and cancellation arguments then go unused.
  if (read_only) return modele::Tools({tree(ws), find(ws), grep(ws), read(ws), ls(ws), search(ws)});
  return modele::Tools({tree(ws), find(ws), grep(ws), read(ws), edit(ws), write(ws), mkdir(ws), ls(ws),
                        run(ws, sandbox, annulation), search(ws)});
}

}  // namespace velquin::agent::outils
