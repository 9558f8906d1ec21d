/*
 * Words a tool call in French from its name, its JSON arguments and its JSON result. analyser_nom
 * splits the name into a base and a title, and that base then selects the wording in
 * resume_demande. raison_echec decides whether a result is a failure and flattens the error
 * through aplatir_erreur, which calls itself by way of aplatir_texte when a text holds more JSON.
 * No state is kept apart from constant tables, and unknown names or shapes fall back to a plain
 * text or to nothing.
 */
#include "velquin/cli/console/resume_outil.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "velquin/cli/console/visible.hpp"
#include "velquin/reglages/noms_outils.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli::console {

namespace {

using support::texte_de;

constexpr std::size_t RAISON_MAX = 72;
constexpr std::size_t MOTIF_MAX = 40;

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> TITRES = {{
    {reglages::OUTIL_READ, "Lecture"},
    {reglages::OUTIL_WRITE, "Écriture"},
    {reglages::OUTIL_EDIT, "Modification"},
    {reglages::OUTIL_RUN, "Commande"},
    {reglages::OUTIL_GREP, "Recherche"},
    {reglages::OUTIL_SEARCH, "Recherche"},
    {reglages::OUTIL_TREE, "Exploration"},
    {reglages::OUTIL_LS, "Exploration"},
    {reglages::OUTIL_FIND, "Exploration"},
    {reglages::OUTIL_MKDIR, "Dossier"},
    {reglages::OUTIL_TODO_WRITE, "Plan"},
    {reglages::OUTIL_TODO_READ, "Plan"},
    {reglages::OUTIL_TASK, "Sous-tâche"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> PREFIXES = {{
    {"explore", "Exploration"},
    {"implement", "Mise en œuvre"},
    {"verify", "Vérification"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> TYPES_TACHE = {{
    {"explore", "explorer"},
    {"implement", "mettre en œuvre"},
    {"verify", "vérifier"},
}};

// Exact, case-sensitive comparison; the caller supplies the fallback. The view returned points
// into a constant table, so it does not depend on the key's lifetime.
template <std::size_t N>
std::optional<std::string_view> chercher(
    const std::array<std::pair<std::string_view, std::string_view>, N>& table, std::string_view cle) {
  for (const auto& [nom, valeur] : table) {
    if (nom == cle) return valeur;
  }
  return std::nullopt;
}

// Values that signal an error, or its absence, without saying anything about it. A number is not
// among them, not even 0.
bool erreur_sans_texte(const Json& v) {
  return v.is_boolean() || v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
}

// An empty or false value counts as absent, so the next key gets its chance; the order of the keys
// is their priority.
std::string premier_champ(const Json& arguments, std::initializer_list<std::string_view> cles) {
  for (const auto cle : cles) {
    if (auto valeur = support::texte_si_vrai(arguments, cle); !valeur.empty()) return valeur;
  }
  return "";
}

// {"code":"E1","message":"absent"} gives "E1: absent"; with one of the two, that one alone; with
// neither, an empty text. "msg" is read only when "message" is missing or null: an empty "message"
// still ends the search.
std::string aplatir_objet(const Json& objet) {
  const std::string code = support::rogner(support::texte_champ(objet, "code"));
  std::string message;
  for (const char* cle : {"message", "msg"}) {
    if (objet.contains(cle) && !objet[cle].is_null()) {
      message = support::rogner(texte_de(objet[cle]));
      break;
    }
  }
  if (!code.empty() && !message.empty()) return code + ": " + message;
  return code.empty() ? message : code;
}

// Only a JSON object is unwrapped: {"error":{"code":"E1","message":"absent"}} gives "E1: absent".
// A list, invalid JSON or an object with nothing to extract comes back as the trimmed text, so
// information is not lost. The recursion ends because each level works on a part of the previous
// one.
std::string aplatir_texte(const std::string& texte) {
  std::string propre = support::rogner(texte);
  if (!propre.starts_with('{') && !propre.starts_with('[')) return propre;
  const auto valeur = support::lire_json(propre);
  if (!valeur || !valeur->is_object()) return propre;
  const std::string aplati =
      valeur->contains("error") ? aplatir_erreur((*valeur)["error"]) : aplatir_objet(*valeur);
  return aplati.empty() ? propre : aplati;
}

// A missing type reads as "explore"; an unknown one is shown as it is.
std::string libelle_tache(const Json& arguments) {
  const std::string type = support::texte_si_vrai(arguments, "type");
  return std::string(chercher(TYPES_TACHE, type.empty() ? "explore" : type).value_or(type));
}

}  // namespace

// Only the first colon separates, and only after a known prefix with something behind it:
// "explore:a:b" gives base "a:b" and title "Exploration · a:b", while "autre:x" and "explore:"
// stay whole. The prefix is compared trimmed and in lower case. An empty name has the title
// "Action" and an empty base.
NomOutil analyser_nom(std::string_view nom) {
  const std::string propre = support::rogner(nom);
  std::optional<std::string_view> prefixe;
  std::string base = propre;
  if (const auto deux_points = propre.find(':'); deux_points != std::string::npos) {
    const std::string reste = support::rogner(std::string_view(propre).substr(deux_points + 1));
    prefixe = chercher(PREFIXES,
                       support::minuscules(support::rogner(std::string_view(propre).substr(0, deux_points))));
    if (prefixe && !reste.empty())
      base = reste;
    else
      prefixe.reset();
  }
  std::string titre = base.empty() ? "Action" : std::string(chercher(TITRES, base).value_or(base));
  if (prefixe) titre = std::string(*prefixe) + " · " + titre;
  return {base, titre};
}

std::string raccourcir(std::string_view texte, std::size_t maximum) {
  std::string sortie;
  // A blank run is only remembered, and written as one space when a character follows text already
  // kept. Leading and trailing blanks thus vanish: "  a \n b " gives "a b".
  bool blanc = false;
  for (std::size_t pos = 0; pos < texte.size();) {
    const std::size_t debut = pos;
    if (support::est_espace(support::lire_point(texte, pos))) {
      blanc = true;
      continue;
    }
    if (blanc && !sortie.empty()) sortie += ' ';
    blanc = false;
    sortie.append(texte.substr(debut, pos - debut));
  }
  if (support::nb_caracteres(sortie) <= maximum) return sortie;
  // The ellipsis counts in the maximum: "abcdefg" cut to 5 gives "abcd…". Trimming can make it
  // shorter, as "abc defg" gives "abc…".
  return support::rogner_droite(support::premiers(sortie, maximum > 0 ? maximum - 1 : 0)) + "…";
}

std::string resume_commande(std::string_view commande, std::size_t maximum) {
  const std::string nette = support::rogner(commande);
  const std::size_t saut = nette.find('\n');
  // The huge maximum makes raccourcir merge blanks without cutting. The cut is left to
  // couper_visible, which knows the escapes that rendre_visible has just written.
  std::string premiere = raccourcir(rendre_visible(std::string_view(nette).substr(0, saut)),
                                    std::numeric_limits<std::size_t>::max());
  if (support::nb_caracteres(premiere) > maximum)
    premiere = support::rogner_droite(couper_visible(premiere, maximum > 0 ? maximum - 1 : 0)) + "…";
  if (saut == std::string::npos) return premiere;
  // Counts line breaks from the first one on, blank lines included: "a\n\nb" gives 2. Trimming
  // beforehand keeps a final line break out of the count. This suffix comes on top of `maximum`.
  const auto restantes = std::count(nette.begin() + static_cast<long>(saut), nette.end(), '\n');
  return premiere + " (+" + std::to_string(restantes) + (restantes == 1 ? " ligne)" : " lignes)");
}

std::string chemin_arguments(const Json& arguments) {
  return premier_champ(arguments, {"path", "where", "written", "edited"});
}

std::optional<long long> lire_entier(std::string_view texte) {
  const std::string propre = support::rogner(texte);
  if (propre.empty()) return std::nullopt;
  try {
    std::size_t lus = 0;
    const long long valeur = std::stoll(propre, &lus);
    // stoll stops at the first character it cannot use; requiring the whole text rejects "12abc",
    // where only 2 of 5 characters are read.
    if (lus == propre.size()) return valeur;
  } catch (const std::exception&) {
    // Not a number, or out of range: nothing to show.
  }
  return std::nullopt;
}

// An empty list is still a list, distinct from nothing, so resume_demande can say "0 étape(s)".
std::optional<Json> liste_todos(const Json& valeur) {
  if (valeur.is_array()) return valeur;
  if (!valeur.is_string()) return std::nullopt;
  auto lue = support::lire_json(valeur.get_ref<const std::string&>());
  if (!lue || !lue->is_array()) return std::nullopt;
  return lue;
}

// Expects the base from analyser_nom, without its prefix; a prefixed name would match no tool and
// fall to the file wording at the end.
std::string resume_demande(const std::string& base, const Json& arguments) {
  // Arguments that are not an object have no keys to look up, so their own text serves as the
  // summary.
  if (!arguments.is_object()) return support::vrai_json(arguments) ? raccourcir(texte_de(arguments)) : "";
  const std::string chemin = chemin_arguments(arguments);
  const auto fichier = [&] { return chemin.empty() ? "" : "fichier " + chemin; };
  if (base == reglages::OUTIL_RUN) return resume_commande(premier_champ(arguments, {"command", "cmd"}));
  if (base == reglages::OUTIL_EDIT || base == reglages::OUTIL_READ || base == reglages::OUTIL_MKDIR ||
      base == reglages::OUTIL_WRITE)
    return fichier();
  if (base == reglages::OUTIL_LS || base == reglages::OUTIL_TREE) {
    const std::string ou = support::texte_si_vrai(arguments, "where");
    return "dossier " + (ou.empty() ? "." : ou);
  }
  if (base == reglages::OUTIL_FIND) {
    const std::string motif = premier_champ(arguments, {"name_pattern", "pattern"});
    const std::string ou = support::texte_si_vrai(arguments, "where");
    return raccourcir("«" + (motif.empty() ? "*" : motif) + "» dans " + (ou.empty() ? "." : ou));
  }
  if (base == reglages::OUTIL_GREP || base == reglages::OUTIL_SEARCH) {
    const std::string motif = premier_champ(arguments, {"pattern", "query"});
    // Only the pattern is cut, so the closing quote mark is kept and the result has at most 42
    // characters.
    return motif.empty() ? "" : "«" + raccourcir(motif, MOTIF_MAX) + "»";
  }
  if (base == reglages::OUTIL_TASK) {
    const std::string description = support::texte_si_vrai(arguments, "description");
    return raccourcir(libelle_tache(arguments) + (description.empty() ? "" : " — " + description));
  }
  if (base == reglages::OUTIL_TODO_WRITE) {
    const auto todos = arguments.contains("todos") ? liste_todos(arguments["todos"]) : std::nullopt;
    return todos ? std::to_string(todos->size()) + " étape(s)" : "mise à jour";
  }
  if (base == reglages::OUTIL_TODO_READ) return "consultation";
  return fichier();
}

// Nothing and an empty text differ: the first means no failure, the second a failure without a
// reason. A useful `error` value comes first. When it carries no text, as in
// {"error":true,"content":"x"}, the reason comes from `content`, here "x", and without usable
// content it is "erreur".
std::optional<std::string> raison_echec(const std::optional<Json>& resultat) {
  if (!resultat || !resultat->is_string()) return std::nullopt;
  const auto objet = support::lire_objet(resultat->get_ref<const std::string&>());
  if (!objet || !objet->contains("error")) return std::nullopt;
  const Json& erreur = (*objet)["error"];
  std::string raison;
  if (!erreur_sans_texte(erreur)) {
    raison = aplatir_erreur(erreur);
    if (raison.empty()) raison = "erreur";
  } else if (!objet->contains("content") || !support::vrai_json((*objet)["content"])) {
    raison = "erreur";
  } else if (const Json& contenu = (*objet)["content"]; contenu.is_array()) {
    std::string joint;
    // The items are joined with spaces into one text, which then goes through the same flattening
    // as a single text.
    for (std::size_t i = 0; i < contenu.size(); ++i) joint.append(i ? " " : "").append(texte_de(contenu[i]));
    raison = aplatir_erreur(joint);
  } else {
    raison = aplatir_erreur(contenu);
  }
  return raccourcir(raison, RAISON_MAX);
}

std::string aplatir_erreur(const Json& valeur) {
  if (erreur_sans_texte(valeur)) return "";
  if (valeur.is_object()) return aplatir_objet(valeur);
  if (valeur.is_string()) return aplatir_texte(valeur.get_ref<const std::string&>());
  return texte_de(valeur);
}

}  // namespace velquin::cli::console
