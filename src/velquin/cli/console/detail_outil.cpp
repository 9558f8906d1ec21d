/*
 * Turns a tool call and its result into the painted French lines of a journal entry.
 * lignes_detail_outil reduces the tool's name to its base, has one section worded from the
 * arguments and another from the result, then caps the whole. The wording is chosen by comparing
 * the base with the known tool names; a tool without wording of its own falls back on a summary or
 * a generic line. The helpers return unpainted lines, which ajouter_section cleans and paints at
 * the end. Nothing is kept between calls: the shared data are constant limits and label tables.
 */
#include "velquin/cli/console/detail_outil.hpp"

#include <array>
#include <cmath>
#include <span>
#include <utility>

#include "velquin/cli/console/couleurs.hpp"
#include "velquin/cli/console/resume_outil.hpp"
#include "velquin/cli/console/visible.hpp"
#include "velquin/filesystem/operations/parcours.hpp"
#include "velquin/reglages/noms_outils.hpp"
#include "velquin/support/assainir.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::console {

namespace {

using support::texte_de;
using Lignes = std::vector<std::string>;

// Caps the finished block, whereas the line and item limits below each bound one list or preview
// inside it. A preview that is cut takes one row more than its limit, for the count of what was
// left out.
constexpr std::size_t DETAIL_MAX = 48;
constexpr std::size_t PLAN_MAX = 12;
constexpr std::size_t SORTIE_MAX = 12;
constexpr std::size_t CONSIGNE_MAX = 8;
constexpr std::size_t TEXTE_MAX = 8;
constexpr std::size_t RESUME_MAX = 10;
constexpr std::size_t OCCURRENCES_MAX = 8;
constexpr std::size_t FICHIERS_MAX = 10;
constexpr std::size_t TOUCHES_MAX = 12;
// A length of text handed to raccourcir, unlike the limits above, which count lines or items.
constexpr std::size_t EXTRAIT_MAX = 50;

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> MARQUES_PLAN = {{
    {"completed", "fait"},
    {"in_progress", "en cours"},
    {"pending", "à faire"},
    {"cancelled", "annulé"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> LIBELLES_TACHE = {{
    {"explore", "Explorer (lecture seule)"},
    {"implement", "Mettre en œuvre (écrire)"},
    {"verify", "Vérifier (tests / commandes)"},
}};

// An unknown key comes back as itself, so a new status or task type is shown raw instead of
// vanishing. That result is a view of the caller's own string, which must outlive it; the callers
// here copy it into a std::string at once.
std::string_view traduire(std::span<const std::pair<std::string_view, std::string_view>> table,
                          std::string_view cle) {
  for (const auto& [nom, valeur] : table) {
    if (nom == cle) return valeur;
  }
  return cle;
}

// A key holding null counts as missing, so callers can print the value without checking for null
// again.
bool present(const Json& objet, std::string_view cle) {
  const auto trouve = objet.find(cle);
  return trouve != objet.end() && !trouve->is_null();
}

std::string ou(const std::string& valeur, std::string_view defaut) {
  return valeur.empty() ? std::string(defaut) : valeur;
}

void ajouter(Lignes& lignes, const Lignes& suite) { lignes.insert(lignes.end(), suite.begin(), suite.end()); }

// Fractions are cut toward zero (2.9 gives 2), true gives 1 and false 0. Infinities, NaN, null,
// arrays and objects give no value.
std::optional<long long> entier(const Json& v) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float() && std::isfinite(v.get<double>())) return static_cast<long long>(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string()) return lire_entier(v.get_ref<const std::string&>());
  return std::nullopt;
}

// ASCII digits only, and at least one: a sign, a space or an empty text makes it false.
bool chiffres(std::string_view texte) {
  return !texte.empty() && texte.find_first_not_of("0123456789") == std::string_view::npos;
}

// "[fait] 2: écrire les tests" for a plan item.
std::string ligne_plan(const Json& element) {
  // A missing field still gives a full line: an item with only the content "tests" reads "[à
  // faire] ?: tests", since "pending" goes through the table.
  const std::string statut = support::texte_champ(element, "status", "pending");
  const std::string id = support::texte_champ(element, "id", "?");
  const std::string contenu = support::texte_champ(element, "content", "?");
  return "[" + std::string(traduire(MARQUES_PLAN, statut)) + "] " + id + ": " + contenu;
}

void ajouter_plan(Lignes& lignes, const Json& todos) {
  // The limit applies to positions in the list, so an entry that is no object is skipped but still
  // uses up one of the 12 places.
  for (std::size_t i = 0; i < todos.size() && i < PLAN_MAX; ++i) {
    if (todos[i].is_object()) lignes.push_back(ligne_plan(todos[i]));
  }
}

// The result as an object: a map, or a text holding a non-empty JSON object.
std::optional<Json> objet_resultat(const Json& resultat) {
  if (resultat.is_object()) return resultat;
  if (!resultat.is_string()) return std::nullopt;
  auto objet = support::lire_objet(resultat.get_ref<const std::string&>());
  // An empty object held in a text is refused here, so that lignes_resultat goes on to
  // resultat_texte and shows the text itself. A result that is already an object is accepted even
  // when empty.
  if (!objet || objet->empty()) return std::nullopt;
  return objet;
}

// Removes the "12|" style prefix from each line that has one, so "1|a\n2|b" becomes "a\nb". The
// loop runs once more when `debut` equals the size, which handles an empty last line; no line
// break is added or lost.
std::string sans_numeros(std::string_view contenu) {
  std::string sortie;
  std::size_t debut = 0;
  while (debut <= contenu.size()) {
    std::size_t fin = contenu.find('\n', debut);
    if (fin == std::string_view::npos) fin = contenu.size();
    std::string_view ligne = contenu.substr(debut, fin - debut);
    const std::size_t barre = ligne.find('|');
    // The bar must come within the first six bytes, after one to five digits and nothing else. A
    // line of code such as "a | b" therefore keeps its text.
    if (barre != std::string_view::npos && barre < 6 && chiffres(ligne.substr(0, barre)))
      ligne.remove_prefix(barre + 1);
    sortie.append(ligne);
    if (fin < contenu.size()) sortie += '\n';
    debut = fin + 1;
  }
  return sortie;
}

// Reads a text whose first line may be "exit_code:N" and whose rest is the output, either plain or
// as a JSON object with an `output` field. A body that is not such an object is shown as it
// stands.
Lignes resultat_run(const std::string& texte) {
  const std::size_t saut = texte.find('\n');
  const std::string_view tete = std::string_view(texte).substr(0, saut);
  std::string corps =
      saut == std::string::npos ? "" : support::rogner(std::string_view(texte).substr(saut + 1));
  std::optional<long long> code;
  if (tete.starts_with("exit_code:")) code = lire_entier(tete.substr(tete.find(':') + 1));
  if (corps.starts_with('{')) {
    if (const auto objet = support::lire_objet(corps); objet && objet->contains("output")) {
      corps = (*objet)["output"].is_null() ? "" : texte_de((*objet)["output"]);
      // The code on the first line wins; the one inside the object is used only when that line
      // gave none.
      if (!code && present(*objet, "exit_code")) code = entier((*objet)["exit_code"]);
    }
  }
  // Without any code the outcome is unknown, hence the neutral "Terminé". A code of 0 gives
  // "Réussi" and 2 gives "Échec (code 2)".
  Lignes lignes = {!code ? "Terminé" : *code == 0 ? "Réussi" : "Échec (code " + std::to_string(*code) + ")"};
  if (!corps.empty()) {
    lignes.emplace_back("Sortie :");
    ajouter(lignes, apercu(corps, SORTIE_MAX));
  }
  return lignes;
}

Lignes resultat_lecture(const Json& objet) {
  Lignes lignes = {"Fichier lu : " + ou(support::texte_si_vrai(objet, "path"), "?")};
  // Both bounds are needed for the range to be shown, and the total is only ever added to it: 1,
  // 40 and 200 give "lignes 1–40 sur 200".
  if (present(objet, "start_line") && present(objet, "end_line")) {
    std::string plage = "lignes " + texte_de(objet["start_line"]) + "–" + texte_de(objet["end_line"]);
    if (present(objet, "total_lines")) plage += " sur " + texte_de(objet["total_lines"]);
    lignes.push_back(plage);
  }
  if (const std::string contenu = support::texte_si_vrai(objet, "content"); !contenu.empty()) {
    lignes.emplace_back("Aperçu :");
    ajouter(lignes, apercu(sans_numeros(contenu)));
  }
  // A missing key yields null, which is not equal to true, so the notice needs an explicit true.
  if (objet.value("has_more", Json()) == true)
    lignes.emplace_back("Il reste du contenu plus bas dans le fichier.");
  return lignes;
}

Lignes resultat_fichier(const std::string& base, const Json& objet) {
  std::string chemin = support::texte_si_vrai(objet, "path");
  // The first non-empty value wins, in the order `path`, `written`, `edited`; "?" stands in when
  // all are empty.
  for (const char* cle : {"written", "edited"}) chemin = ou(chemin, support::texte_si_vrai(objet, cle));
  chemin = ou(chemin, "?");
  if (base == reglages::OUTIL_EDIT) return {"Fichier modifié : " + chemin};
  if (base == reglages::OUTIL_MKDIR) return {"Dossier prêt : " + chemin};
  // Only a write gets this far, since edits and new folders have returned above. With neither flag
  // set to true, the wording stays the neutral "Fichier écrit".
  if (objet.value("created", Json()) == true) return {"Fichier créé : " + chemin};
  if (objet.value("replaced", Json()) == true) return {"Fichier remplacé : " + chemin};
  return {"Fichier écrit : " + chemin};
}

// Accepts a number written as text too, because `line` may carry "12" as well as 12.
bool numero_de_ligne(const Json& v) {
  return v.is_number_integer() || (v.is_string() && chiffres(v.get<std::string>()));
}

std::string ligne_occurrence(const Json& occurrence) {
  if (!occurrence.is_object()) return "· " + texte_de(occurrence);
  // `line_number` is looked at only when `line` is missing or null.
  const Json numero =
      present(occurrence, "line") ? occurrence["line"] : occurrence.value("line_number", Json());
  std::string ligne = "· " + ou(support::texte_si_vrai(occurrence, "path"), "?");
  if (numero_de_ligne(numero)) ligne += ":" + texte_de(numero);
  // `line` holds either the line's number or its text; only its text can serve as the extract.
  std::string extrait = support::texte_si_vrai(occurrence, "snippet");
  if (extrait.empty() && !numero_de_ligne(occurrence.value("line", Json())))
    extrait = support::texte_si_vrai(occurrence, "line");
  extrait = ou(extrait, support::texte_si_vrai(occurrence, "text"));
  if (!extrait.empty()) ligne += " — " + raccourcir(extrait, EXTRAIT_MAX);
  return ligne;
}

Lignes resultat_recherche(const Json& objet) {
  const Json& occurrences = objet.value("matches", Json());
  const std::size_t n = occurrences.is_array() ? occurrences.size() : 0;
  // The heading gives the full number of matches, even when only the first OCCURRENCES_MAX are
  // listed below it.
  Lignes lignes = {n == 1 ? "1 occurrence" : std::to_string(n) + " occurrence(s)"};
  for (std::size_t i = 0; i < n && i < OCCURRENCES_MAX; ++i)
    lignes.push_back(ligne_occurrence(occurrences[i]));
  return lignes;
}

// The find tool answers under `matches`, one record per file; `paths` and `files`, lists of names,
// are how other finders answer.
Lignes resultat_trouve(const Json& objet) {
  Json liste = objet.value("matches", Json());
  // A later key replaces an earlier one: `paths` wins over `files`, and both win over `matches`.
  // Null values are passed over.
  for (const char* cle : {"files", "paths"}) {
    if (present(objet, cle)) liste = objet[cle];
  }
  const std::size_t n = liste.is_array() ? liste.size() : 0;
  Lignes lignes = {std::to_string(n) + " fichier(s) trouvé(s)"};
  for (std::size_t i = 0; i < n && i < FICHIERS_MAX; ++i) {
    // A record shows its path, or "?" without one; any other entry is taken as the name itself.
    const Json& fichier = liste[i];
    lignes.push_back(
        "· " + (fichier.is_object() ? ou(support::texte_si_vrai(fichier, "path"), "?") : texte_de(fichier)));
  }
  return lignes;
}

Lignes resultat_tache(const Json& objet) {
  Lignes lignes = {"Sous-tâche «" + ou(support::texte_si_vrai(objet, "type"), "?") + "» terminée"};
  if (const std::string description = support::texte_si_vrai(objet, "description"); !description.empty())
    lignes.push_back(description);
  if (const std::string resume = support::rogner(support::texte_si_vrai(objet, "summary")); !resume.empty()) {
    lignes.emplace_back("Résumé :");
    ajouter(lignes, apercu(resume, RESUME_MAX));
  }
  if (const Json& touches = objet.value("modified", Json()); touches.is_array() && !touches.empty()) {
    std::string liste;
    for (std::size_t i = 0; i < touches.size() && i < TOUCHES_MAX; ++i)
      liste += (i ? ", " : "") + texte_de(touches[i]);
    lignes.push_back("Fichiers touchés : " + liste);
  }
  return lignes;
}

Lignes resultat_plan(const Json& objet) {
  const Json todos = support::texte_si_vrai(objet, "todos").empty() ? Json::array() : objet["todos"];
  if (!todos.is_array()) return {"Plan mis à jour"};
  Lignes lignes = {"Plan : " + std::to_string(todos.size()) + " étape(s)"};
  ajouter_plan(lignes, todos);
  return lignes;
}

// Chooses the wording for a structured result. No value means that the tool has no wording here,
// and lignes_resultat then falls back on the text or on "Terminé".
std::optional<Lignes> resultat_objet(const std::string& base, const Json& objet) {
  if (base == reglages::OUTIL_READ) return resultat_lecture(objet);
  if (base == reglages::OUTIL_EDIT || base == reglages::OUTIL_MKDIR || base == reglages::OUTIL_WRITE)
    return resultat_fichier(base, objet);
  if (base == reglages::OUTIL_GREP || base == reglages::OUTIL_SEARCH) return resultat_recherche(objet);
  if (base == reglages::OUTIL_FIND) return resultat_trouve(objet);
  if (base == reglages::OUTIL_LS) {
    const Json& entrees = objet.value("entries", Json());
    return Lignes{std::to_string(entrees.is_array() ? entrees.size() : 0) + " élément(s) listé(s)"};
  }
  if (base == reglages::OUTIL_TREE) return Lignes{"Carte du dossier obtenue"};
  if (base == reglages::OUTIL_TASK) return resultat_tache(objet);
  if (base == reglages::OUTIL_TODO_READ || base == reglages::OUTIL_TODO_WRITE) return resultat_plan(objet);
  return std::nullopt;
}

// A text holding a non-empty JSON object is replaced by "Action terminée" rather than shown raw;
// any other text is previewed under "Terminé".
Lignes resultat_texte(const std::string& texte) {
  const std::string propre = support::rogner(texte);
  if (propre.starts_with('{')) {
    if (const auto objet = support::lire_objet(propre); objet && !objet->empty()) return {"Action terminée"};
  }
  Lignes lignes = {"Terminé"};
  ajouter(lignes, apercu(propre, TEXTE_MAX));
  return lignes;
}

Lignes demande_lecture(const std::string& chemin, const Json& arguments) {
  return {"Lire le fichier " + chemin,
          "À partir de la ligne " + ou(support::texte_si_vrai(arguments, "start_line"), "1") + ", jusqu’à " +
              ou(support::texte_si_vrai(arguments, "max_lines"), "100") + " lignes"};
}

Lignes demande_ecriture(const std::string& chemin, const Json& arguments) {
  Lignes lignes = {"Écrire le fichier " + chemin};
  if (const std::string contenu = support::texte_si_vrai(arguments, "content"); !contenu.empty()) {
    // Counts the characters of the whole content, although the preview below stops at apercu's
    // default of five lines.
    lignes.push_back("Contenu (" + std::to_string(support::nb_caracteres(contenu)) + " caractères) :");
    ajouter(lignes, apercu(contenu));
  }
  return lignes;
}

Lignes demande_edition(const std::string& chemin, const Json& arguments) {
  Lignes lignes = {"Modifier le fichier " + chemin};
  if (const std::string ancien = support::texte_si_vrai(arguments, "old"); !ancien.empty()) {
    lignes.emplace_back("Remplacer :");
    ajouter(lignes, apercu(ancien));
  }
  // Tests that the key is there, not that it has text: replacing by nothing must still show "Par
  // :", followed by a blank line. Null is treated as an empty text.
  if (arguments.contains("new")) {
    lignes.emplace_back("Par :");
    ajouter(lignes, apercu(arguments["new"].is_null() ? "" : texte_de(arguments["new"])));
  }
  const std::string debut = support::texte_si_vrai(arguments, "start_line"),
                    fin = support::texte_si_vrai(arguments, "end_line");
  if (!debut.empty() && !fin.empty()) lignes.push_back("Lignes " + debut + "–" + fin);
  return lignes;
}

Lignes demande_tache(const Json& arguments) {
  Lignes lignes = {
      std::string(traduire(LIBELLES_TACHE, ou(support::texte_si_vrai(arguments, "type"), "explore")))};
  if (const std::string description = support::texte_si_vrai(arguments, "description");
      !description.empty()) {
    lignes.push_back("Titre : " + description);
  }
  if (const std::string consigne = support::texte_si_vrai(arguments, "prompt"); !consigne.empty()) {
    lignes.emplace_back("Consigne :");
    ajouter(lignes, apercu(consigne, CONSIGNE_MAX));
  }
  return lignes;
}

Lignes demande_plan(const Json& arguments) {
  Lignes lignes = {"Mettre à jour le plan de tâches"};
  if (arguments.contains("todos")) {
    // When liste_todos gives no list, the heading stands alone.
    if (const auto todos = liste_todos(arguments["todos"])) ajouter_plan(lignes, *todos);
  }
  return lignes;
}

// Adds a dim title, then each line indented. A line may itself contain line breaks, as a path or a
// description can, so it is split again to keep one row per entry of the block.
void ajouter_section(Lignes& bloc, const Pinceau& peindre, std::string_view titre, const Lignes& lignes) {
  bloc.push_back(peindre(titre, C::DIM));
  for (const auto& ligne : lignes) {
    const auto pieces = filesystem::operations::decouper_lignes(ligne);
    if (pieces.empty()) bloc.push_back(peindre("      ", C::MUTE));
    // Cleaned before being painted, so that assainir never works on what peindre adds.
    for (const auto& piece : pieces) bloc.push_back(peindre("      " + support::assainir(piece), C::MUTE));
  }
}

}  // namespace

// With a maximum of 5, seven lines give the first five and "… (2 ligne(s) de plus)", so six rows
// in all.
std::vector<std::string> apercu(std::string_view texte, std::size_t maximum) {
  Lignes lignes = filesystem::operations::decouper_lignes(texte);
  if (lignes.empty()) lignes.emplace_back();
  if (lignes.size() <= maximum) return lignes;
  const std::size_t restantes = lignes.size() - maximum;
  lignes.resize(maximum);
  lignes.push_back("… (" + std::to_string(restantes) + " ligne(s) de plus)");
  return lignes;
}

std::vector<std::string> lignes_demande(const std::string& base, const Json& arguments) {
  // Handles arguments that are empty or no object first, so the branches below can look up keys
  // freely.
  if (!arguments.is_object() || arguments.empty())
    return {ou(resume_demande(base, arguments), "(aucune précision)")};
  const std::string chemin = ou(chemin_arguments(arguments), "?");
  if (base == reglages::OUTIL_RUN) {
    // `command` is preferred, and `cmd` is read only when it is empty.
    const std::string commande =
        ou(support::texte_si_vrai(arguments, "command"), support::texte_si_vrai(arguments, "cmd"));
    return {commande.empty() ? "Lancer une commande" : "Lancer : " + rendre_visible(commande)};
  }
  if (base == reglages::OUTIL_READ) return demande_lecture(chemin, arguments);
  if (base == reglages::OUTIL_WRITE) return demande_ecriture(chemin, arguments);
  if (base == reglages::OUTIL_EDIT) return demande_edition(chemin, arguments);
  if (base == reglages::OUTIL_MKDIR) return {"Créer le dossier " + chemin};
  if (base == reglages::OUTIL_LS || base == reglages::OUTIL_TREE) {
    return {
        "Parcourir " +
        ou(ou(support::texte_si_vrai(arguments, "path"), support::texte_si_vrai(arguments, "where")), ".")};
  }
  if (base == reglages::OUTIL_FIND) {
    return {"Chercher des fichiers «" + ou(support::texte_si_vrai(arguments, "name_pattern"), "*") +
            "» dans " + ou(support::texte_si_vrai(arguments, "where"), ".")};
  }
  if (base == reglages::OUTIL_GREP) {
    Lignes lignes = {"Chercher le texte «" + support::texte_si_vrai(arguments, "pattern") + "»"};
    if (const std::string ou_chercher = support::texte_si_vrai(arguments, "where"); !ou_chercher.empty())
      lignes.push_back("Dans " + ou_chercher);
    return lignes;
  }
  if (base == reglages::OUTIL_SEARCH)
    return {"Rechercher «" + support::texte_si_vrai(arguments, "query") + "» dans le projet"};
  if (base == reglages::OUTIL_TASK) return demande_tache(arguments);
  if (base == reglages::OUTIL_TODO_WRITE) return demande_plan(arguments);
  if (base == reglages::OUTIL_TODO_READ) return {"Consulter le plan de tâches"};
  return {ou(resume_demande(base, arguments), "Action")};
}

std::vector<std::string> lignes_resultat(const std::string& base, const std::optional<Json>& resultat) {
  if (!resultat) return {"En cours…"};
  // Failure is tested before any tool's own wording, so a failed call is never described as a file
  // read or written.
  if (const auto raison = raison_echec(resultat)) return {raison->empty() ? "Échec" : "Échec : " + *raison};
  // Must precede the general object case: the text of a run carries its exit code on the first
  // line, which only resultat_run reads.
  if (base == reglages::OUTIL_RUN && resultat->is_string())
    return resultat_run(resultat->get_ref<const std::string&>());
  if (const auto objet = objet_resultat(*resultat)) {
    if (auto lignes = resultat_objet(base, *objet)) return *lignes;
  }
  if (resultat->is_string()) return resultat_texte(resultat->get_ref<const std::string&>());
  // Reached by results that are neither text nor an object with wording of its own, such as a
  // number or a list.
  return {"Terminé"};
}

std::vector<std::string> lignes_detail_outil(const std::string& nom, const Json& arguments,
                                             const std::optional<Json>& resultat) {
  const std::string base = analyser_nom(nom).base;
  const Pinceau peindre;
  Lignes bloc;
  ajouter_section(bloc, peindre, "    Demande", lignes_demande(base, arguments));
  ajouter_section(bloc, peindre, "    Résultat", lignes_resultat(base, resultat));
  bloc.push_back(peindre("    détail technique : " + support::assainir(base), C::DIM));
  // The cut leaves 47 rows and the mark makes 48. It is taken from the end, so a block that is too
  // long loses its technical name first.
  if (bloc.size() > DETAIL_MAX) {
    bloc.resize(DETAIL_MAX - 1);
    bloc.push_back(peindre("      …", C::MUTE));
  }
  return bloc;
}

}  // namespace velquin::cli::console
