/*
 * Keeps the tools the model may call, describes them as JSON schemas and runs them on arguments
 * that the model may have got slightly wrong. schema_outil() uses a tool's ready-made schema parts
 * when it has them, and otherwise parses its documentation and declared parameters. For a call,
 * the arguments are first read into an object, then aligned by preparer_arguments(). run() and
 * arguments_prepares() share that path, so what is judged through the second is what the first
 * hands to the tool. Tools are found by name, which add() keeps unique.
 */
#include "velquin/modele/registre.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "velquin/support/texte_unicode.hpp"

namespace velquin::modele {

namespace {

using support::rogner;

// Summary lines keep their line breaks; the descriptions are keyed by the bare parameter name,
// which is what schema_derive() looks up.
struct Documentation {
  std::string resume;
  std::map<std::string, std::string> arguments;
};

bool commence_par(std::string_view texte, std::string_view debut) {
  return texte.substr(0, debut.size()) == debut;
}

// Splits the three-section documentation: every line outside "Args:" and "Returns:" belongs to the
// summary; inside "Args:", "nom: description" lines, later lines continuing the last parameter.
Documentation analyser_documentation(std::string_view doc) {
  Documentation resultat;
  enum { resume, arguments, autre } section = resume;
  std::string dernier;
  std::size_t debut = 0;
  // With `<=`, a text ending in a newline gives one last empty line, which the final trim removes;
  // `debut` then stands one past the size and the loop stops.
  while (debut <= doc.size()) {
    std::size_t fin = doc.find('\n', debut);
    if (fin == std::string_view::npos) fin = doc.size();
    const std::string ligne = rogner(doc.substr(debut, fin - debut));
    debut = fin + 1;
    const std::string basse = support::minuscules(ligne);
    // Headers match by prefix and in either case; whatever follows the colon on the header's own
    // line is dropped.
    if (commence_par(basse, "args:")) {
      section = arguments;
    } else if (commence_par(basse, "returns:") || commence_par(basse, "raises:")) {
      section = autre;
    } else if (section == resume) {
      resultat.resume += ligne + "\n";
    } else if (section == arguments && !ligne.empty()) {
      const auto deux_points = ligne.find(':');
      if (deux_points != std::string::npos) {
        std::string nom = rogner(ligne.substr(0, deux_points));
        // A type in parentheses is not part of the name: "chemin (str): a: b" is filed under
        // "chemin" with the description "a: b", since only the first colon splits.
        if (const auto parenthese = nom.find('('); parenthese != std::string::npos)
          nom = rogner(nom.substr(0, parenthese));
        dernier = nom;
        resultat.arguments[nom] = rogner(ligne.substr(deux_points + 1));
      } else if (!dernier.empty()) {
        // Only a line without a colon gets here, and it needs a parameter before it to continue;
        // otherwise it is dropped.
        resultat.arguments[dernier] += " " + ligne;
      }
    }
  }
  resultat.resume = rogner(resultat.resume);
  return resultat;
}

// `aucun` gives a null pointer, and schema_derive() then leaves "type" out, so the schema does not
// restrict the value.
const char* type_json(TypeParametre type) {
  switch (type) {
    case TypeParametre::texte:
    case TypeParametre::texte_ou_nul:
      return "string";
    case TypeParametre::entier:
      return "integer";
    case TypeParametre::reel:
      return "number";
    case TypeParametre::booleen:
      return "boolean";
    case TypeParametre::liste:
      return "array";
    case TypeParametre::objet:
      return "object";
    case TypeParametre::aucun:
      break;
  }
  return nullptr;
}

// Having no default is what makes a parameter required, the same test preparer_arguments() applies
// at call time. An undocumented parameter stays in the schema, without a description.
Json schema_derive(const Outil& outil, const Documentation& doc) {
  Json proprietes = Json::object();
  Json requis = Json::array();
  for (const auto& parametre : outil.parametres) {
    Json propriete = Json::object();
    if (const char* type = type_json(parametre.type)) propriete["type"] = type;
    if (auto it = doc.arguments.find(parametre.nom); it != doc.arguments.end())
      propriete["description"] = it->second;
    proprietes[parametre.nom] = std::move(propriete);
    if (!parametre.defaut) requis.push_back(parametre.nom);
  }
  return Json{{"type", "object"}, {"properties", std::move(proprietes)}, {"required", std::move(requis)}};
}

std::string premier_paragraphe(std::string_view doc) {
  // Without a blank line `vide` is npos, and substr() then takes the whole text.
  const auto vide = doc.find("\n\n");
  return rogner(doc.substr(0, vide));
}

// Falls back in order: the ready description if it is a non-blank string, the first paragraph of
// the documentation, the tool's name.
std::string description_prete(const Outil& outil) {
  const auto& prete = outil.velquin_tool_description;
  if (prete && prete->is_string() && !support::est_blanc(prete->get<std::string>()))
    return rogner(prete->get<std::string>());
  std::string paragraphe = premier_paragraphe(outil.documentation);
  return paragraphe.empty() ? outil.nom : paragraphe;
}

bool attend_du_texte(TypeParametre type) {
  return type == TypeParametre::texte || type == TypeParametre::texte_ou_nul;
}

// Nested arrays flatten into one comma-separated list and a null leaves an empty place: [null,
// [null, null]] gives ",,".
std::string en_texte(const Json& valeur) {
  if (valeur.is_null()) return "";
  if (valeur.is_array()) {
    std::string joint;
    for (std::size_t i = 0; i < valeur.size(); ++i) joint += (i ? "," : "") + en_texte(valeur[i]);
    return joint;
  }
  return support::texte_de(valeur);
}

// Zero and false are values here. A string of blanks counts as a value too, whereas manque()
// treats it as missing.
bool absent_ou_vide(const Json& valeur) {
  return valeur.is_null() || (valeur.is_string() && valeur.get_ref<const std::string&>().empty()) ||
         ((valeur.is_array() || valeur.is_object()) && valeur.empty());
}

bool manque(const Json& arguments, const std::string& nom) {
  const auto it = arguments.find(nom);
  return it == arguments.end() || it->is_null() ||
         (it->is_string() && support::est_blanc(it->get<std::string>()));
}

bool parametre_connu(const Outil& outil, const std::string& nom) {
  return std::any_of(outil.parametres.begin(), outil.parametres.end(),
                     [&](const Parametre& p) { return p.nom == nom; });
}

// A small model often sends the one value it knows under another name ("cmd" for "command").
void substituer(const Outil& outil, Json& arguments, std::vector<std::string>& manquants) {
  // Exactly one missing parameter and exactly one unknown, non-empty key make the pairing
  // unambiguous; with more of either, choosing would be a guess and the call is refused instead.
  if (manquants.size() != 1) return;
  std::vector<std::string> inconnus;
  for (const auto& [nom, valeur] : arguments.items()) {
    if (!parametre_connu(outil, nom) && !absent_ou_vide(valeur)) inconnus.push_back(nom);
  }
  if (inconnus.size() != 1) return;
  arguments[manquants.front()] = arguments[inconnus.front()];
  arguments.erase(inconnus.front());
  // The emptied list tells preparer_arguments() that nothing is missing any more.
  manquants.clear();
}

// Null counts as no argument; a text is the JSON of the object. Throws std::invalid_argument for a
// text that is not JSON.
Json objet_des_arguments(const Json& arguments) {
  if (arguments.is_null()) return Json::object();
  if (!arguments.is_string()) return arguments;
  auto lu = support::analyser_json(arguments.get<std::string>());
  if (lu.trop_imbrique)
    throw std::invalid_argument("arguments d'outil : " + std::string(support::JSON_TROP_IMBRIQUE));
  if (!lu.valeur) throw std::invalid_argument("arguments d'outil : JSON invalide");
  // The text may hold any JSON, such as an array or a number; callers must still check that they
  // got an object.
  return std::move(*lu.valeur);
}

Json erreur_outil(const std::string& message, std::string_view nom) {
  return Json{{"error", message}, {"tool", std::string(nom)}};
}

}  // namespace

// Works on a copy, in an order that matters: conversion to text, search for missing parameters,
// renaming of a stray key, then defaults. `recus` must be an object.
Json preparer_arguments(const Outil& outil, const Json& recus) {
  Json arguments = recus;
  for (const auto& parametre : outil.parametres) {
    // Done before manque() looks, so that an empty list sent for a required text parameter becomes
    // "" and is reported as missing.
    auto it = arguments.find(parametre.nom);
    if (it != arguments.end() && attend_du_texte(parametre.type) && !it->is_string()) *it = en_texte(*it);
  }
  std::vector<std::string> manquants;
  for (const auto& parametre : outil.parametres) {
    if (!parametre.defaut && manque(arguments, parametre.nom)) manquants.push_back(parametre.nom);
  }
  substituer(outil, arguments, manquants);
  if (!manquants.empty()) {
    std::vector<std::string> tous;
    for (const auto& parametre : outil.parametres) tous.push_back(parametre.nom);
    // The message names both what is missing and every declared parameter, so the model can
    // correct its next call from the error alone.
    throw std::invalid_argument("argument requis: " + support::joindre(manquants, ", ") +
                                ". Paramètres : " + (tous.empty() ? "aucun" : support::joindre(tous, ", ")));
  }
  // Such a tool gets the keys as they came: this return stands before unknown keys are dropped and
  // defaults filled in.
  if (outil.arguments_libres) return arguments;
  // Rebuilt from the declared parameters, which drops unknown keys; a default serves only when the
  // key is absent.
  Json retenus = Json::object();
  for (const auto& parametre : outil.parametres) {
    if (auto it = arguments.find(parametre.nom); it != arguments.end())
      retenus[parametre.nom] = *it;
    else if (parametre.defaut)
      retenus[parametre.nom] = *parametre.defaut;
  }
  return retenus;
}

Json schema_outil(const Outil& outil) {
  Json parametres;
  std::string description;
  // Either ready part is enough to leave the documentation parser out. If only the description is
  // set, the tool is declared with an empty object schema.
  if (outil.velquin_tool_parameters || outil.velquin_tool_description) {
    const auto& pret = outil.velquin_tool_parameters;
    parametres = pret && pret->is_object() ? *pret : Json{{"type", "object"}, {"properties", Json::object()}};
    description = description_prete(outil);
  } else {
    const Documentation doc = analyser_documentation(outil.documentation);
    parametres = schema_derive(outil, doc);
    description = doc.resume;
  }
  // JSON Schema references point to "$defs", so the key is renamed. The value is copied first
  // because erase() invalidates `defs`.
  if (auto defs = parametres.find("defs"); defs != parametres.end()) {
    Json valeur = *defs;
    parametres.erase("defs");
    parametres["$defs"] = std::move(valeur);
  }
  return Json{{"type", "function"},
              {"function",
               {{"name", outil.nom}, {"description", description}, {"parameters", std::move(parametres)}}}};
}

Tools::Tools(std::vector<Outil> outils) { extend(std::move(outils)); }

// Replacing in place keeps the order of the tools sent to the model stable, and keeps names
// unique, which the lookups by first match rely on.
void Tools::add(Outil outil) {
  auto it = std::find_if(outils_.begin(), outils_.end(), [&](const Outil& o) { return o.nom == outil.nom; });
  if (it != outils_.end())
    *it = std::move(outil);
  else
    outils_.push_back(std::move(outil));
}

Tools& Tools::extend(std::vector<Outil> outils) {
  for (auto& outil : outils) add(std::move(outil));
  return *this;
}

bool Tools::remove(std::string_view nom) {
  auto it = std::find_if(outils_.begin(), outils_.end(), [&](const Outil& o) { return o.nom == nom; });
  if (it == outils_.end()) return false;
  outils_.erase(it);
  return true;
}

std::vector<std::string> Tools::names() const {
  std::vector<std::string> noms;
  for (const auto& outil : outils_) noms.push_back(outil.nom);
  return noms;
}

std::string Tools::run(std::string_view nom, const Json& arguments) const {
  auto it = std::find_if(outils_.begin(), outils_.end(), [&](const Outil& o) { return o.nom == nom; });
  if (it == outils_.end())
    return support::ecrire_json_ascii(Json{{"error", "outil inconnu: " + std::string(nom)}});
  try {
    const Json recus = objet_des_arguments(arguments);
    if (!recus.is_object()) return support::ecrire_json(erreur_outil("arguments d'outil invalides", nom));
    // A tool without a function throws std::bad_function_call here, which is caught below like a
    // failure of the tool itself.
    return it->fonction(preparer_arguments(*it, recus));
  } catch (const std::exception& e) {
    return support::ecrire_json(erreur_outil(e.what(), nom));
  } catch (...) {
    // A tool may throw something that is not a std::exception; it is caught too, so run() still
    // returns text.
    return support::ecrire_json(erreur_outil("erreur inconnue de l'outil", nom));
  }
}

std::optional<Json> Tools::arguments_prepares(std::string_view nom, const Json& arguments) const {
  auto it = std::find_if(outils_.begin(), outils_.end(), [&](const Outil& o) { return o.nom == nom; });
  if (it == outils_.end()) return std::nullopt;
  try {
    const Json recus = objet_des_arguments(arguments);
    if (!recus.is_object()) return std::nullopt;
    return preparer_arguments(*it, recus);
  } catch (const std::exception&) {
    // run() would answer these arguments with an error object, so there is no call to judge.
    return std::nullopt;
  }
}

}  // namespace velquin::modele
