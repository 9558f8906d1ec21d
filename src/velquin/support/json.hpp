#pragma once
// The JSON form the model and the user see: one line, ", " between items, ": " after keys, keys in
// insertion order, non-ASCII characters as they are. nlohmann's dump() writes "," and ":", so every
// text of that form goes through this writer and nothing else.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velquin::support {

using Json = nlohmann::ordered_json;

// Compact form, non-ASCII unescaped. Invalid UTF-8 inside strings becomes U+FFFD.
std::string ecrire_json(const Json& valeur);

// Same form with every non-ASCII character written as \uXXXX (surrogate pairs beyond the BMP).
std::string ecrire_json_ascii(const Json& valeur);

// Same form with object keys sorted at every level: the canonical text used to compare call batches.
std::string ecrire_json_trie(const Json& valeur);

// Nesting allowed in any JSON read from outside. nlohmann parses without recursing, but copying,
// comparing and writing a value (our writer too) recurse once per level: a document nested 100,000
// deep overflowed the stack. Refused before parsing, it never exists as a value; what velquin then
// wraps around an accepted value adds a few levels at most.
inline constexpr std::size_t PROFONDEUR_JSON_MAX = 512;
inline constexpr std::string_view JSON_TROP_IMBRIQUE = "JSON trop imbriqué (plus de 512 niveaux)";

// What reading a text gave: the value, or nothing and whether the nesting was the reason.
struct LectureJson {
  std::optional<Json> valeur;
  bool trop_imbrique = false;
};

// The one way a text from outside (a model, a server, a file) becomes JSON: exactly one JSON value,
// nested at most PROFONDEUR_JSON_MAX deep.
LectureJson analyser_json(std::string_view texte);

// analyser_json() for callers to which any refusal means the same.
std::optional<Json> lire_json(std::string_view texte);

// A JSON object parsed from a text, or nothing when the text is not an object.
std::optional<Json> lire_objet(std::string_view texte);

// The scalar members (neither object nor array) of a text holding one object, read without keeping
// anything nested, however deep and even when the text is cut short: what can still be learnt from
// a text that analyser_json() refused. An empty object when the text does not start an object.
Json membres_simples(std::string_view texte);

// The text form of a value: a string as it is, anything else in the compact form above.
std::string texte_de(const Json& valeur);

// The member `cle` of `objet`, or nullptr when `objet` is not an object or has no such member.
const Json* champ_objet(const Json& objet, std::string_view cle);

// The member `cle` as text (texte_de), or `defaut` when it is missing or null or `objet` is not an
// object.
std::string texte_champ(const Json& objet, std::string_view cle, std::string_view defaut = {});

// The member `cle` as text (texte_de), or "" when it is missing or false in vrai_json's sense: what a
// model means by a field it may fill with null, false, 0 or "" to leave it out.
std::string texte_si_vrai(const Json& objet, std::string_view cle);

// The member `cle` when it holds a string, or `defaut` for anything else (missing, null, a number...).
std::string chaine_champ(const Json& objet, std::string_view cle, std::string_view defaut = {});

// Truth as a model's or a server's JSON means it: null, false, 0, "" and empty arrays and objects are
// false, every other value true.
bool vrai_json(const Json& valeur);

// A switch given as JSON: a boolean, a number (0 is false), or a text read by lire_interrupteur, where
// an empty or blank text is false. Nothing for any other text or value.
std::optional<bool> interrupteur_json(const Json& valeur);

}  // namespace velquin::support
