/*
 * Turns JSON values into one-line text and texts into JSON values, and looks up single members
 * with a fallback. One recursive writer lays out objects and arrays itself and leaves scalars to
 * nlohmann's dump(). Reading scans the raw text for nesting first and parses only what passes. A
 * separate event-driven reader collects top-level scalars without building anything nested. The
 * member accessors share one lookup and differ in which values they replace by a default.
 */
#include "velquin/support/json.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "velquin/support/texte_unicode.hpp"
#include "velquin/support/variables_env.hpp"

namespace velquin::support {

namespace {

enum class Forme { normale, ascii, triee };

void ecrire(const Json& valeur, Forme forme, std::string& sortie) {
  if (valeur.is_object()) {
    std::vector<const Json::object_t::value_type*> membres;
    for (const auto& membre : valeur.get_ref<const Json::object_t&>()) membres.push_back(&membre);
    if (forme == Forme::triee) {
      // Sorting pointers leaves the value itself untouched. Keys compare byte by byte, so "B"
      // comes before "a".
      std::sort(membres.begin(), membres.end(), [](auto* a, auto* b) { return a->first < b->first; });
    }
    sortie += '{';
    bool premier = true;
    for (const auto* membre : membres) {
      if (!premier) sortie += ", ";
      premier = false;
      // Wrapping the key as a string value sends it through the scalar branch, which adds the
      // quotes and escapes.
      ecrire(Json(membre->first), forme, sortie);
      sortie += ": ";
      ecrire(membre->second, forme, sortie);
    }
    sortie += '}';
  } else if (valeur.is_array()) {
    sortie += '[';
    bool premier = true;
    for (const auto& element : valeur) {
      if (!premier) sortie += ", ";
      premier = false;
      ecrire(element, forme, sortie);
    }
    sortie += ']';
  } else {
    // With replace, dump() substitutes invalid UTF-8 where its default handler would throw.
    sortie += valeur.dump(-1, ' ', forme == Forme::ascii, Json::error_handler_t::replace);
  }
}

std::string ecrire_forme(const Json& valeur, Forme forme) {
  std::string sortie;
  ecrire(valeur, forme, sortie);
  return sortie;
}

// Brackets and braces outside strings, counted in one pass. It does not validate (nlohmann does that
// next); it only has to see the nesting the parser would see, so a quote escaped inside a string
// must not end it.
bool imbrication_au_plus(std::string_view texte, std::size_t maximum) {
  std::size_t profondeur = 0;
  bool dans_chaine = false;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const char c = texte[i];
    if (dans_chaine) {
      if (c == '\\') {
        // Skips the escaped character: in "a\"[" the second quote does not close the string, so
        // the bracket stays uncounted.
        ++i;
      } else if (c == '"') {
        dans_chaine = false;
      }
    } else if (c == '"') {
      dans_chaine = true;
    } else if (c == '[' || c == '{') {
      // With a maximum of 2, "[[" passes and the third bracket of "[[[" refuses the text.
      if (++profondeur > maximum) return false;
    } else if ((c == ']' || c == '}') && profondeur > 0) {
      --profondeur;
    }
  }
  return true;
}

// Keeps the top-level scalar members and nothing below them. nlohmann's SAX parser is iterative, so
// depth costs it one bit a level.
class MembresSimples {
 public:
  using Sax = nlohmann::json_sax<Json>;

  // Starts as an object so that a text yielding no member gives {} and not null.
  Json membres = Json::object();

  bool null() { return garder(Json(nullptr)); }
  bool boolean(bool valeur) { return garder(Json(valeur)); }
  bool number_integer(Sax::number_integer_t valeur) { return garder(Json(valeur)); }
  bool number_unsigned(Sax::number_unsigned_t valeur) { return garder(Json(valeur)); }
  bool number_float(Sax::number_float_t valeur, const Sax::string_t&) { return garder(Json(valeur)); }
  bool string(Sax::string_t& valeur) { return garder(Json(std::move(valeur))); }
  bool binary(Sax::binary_t&) { return true; }
  bool start_object(std::size_t) { return ouvrir(true); }
  bool start_array(std::size_t) { return ouvrir(false); }
  bool end_object() { return fermer(); }
  bool end_array() { return fermer(); }
  bool key(Sax::string_t& cle) {
    if (profondeur_ == 1) cle_ = std::move(cle);
    return true;
  }
  // Returning false ends the parse without an exception; the members gathered before the error
  // stay in membres.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // Keeps a value only at depth 1, under the key just read, and uses that key up. In
  // {"a":1,"b":{"c":2},"d":3}, opening b's object clears its key and c's value arrives at depth 2,
  // so a and d remain. A repeated scalar key takes its last value.
  bool garder(Json valeur) {
    if (profondeur_ == 1 && cle_) membres[*std::exchange(cle_, std::nullopt)] = std::move(valeur);
    return true;
  }
  bool ouvrir(bool objet) {
    // A text that opens with an array holds no members; nothing more to learn from it.
    if (profondeur_ == 0 && !objet) return false;
    ++profondeur_;
    cle_.reset();
    return true;
  }
  bool fermer() {
    --profondeur_;
    return true;
  }

  std::size_t profondeur_ = 0;
  std::optional<std::string> cle_;
};

}  // namespace

std::string ecrire_json(const Json& valeur) { return ecrire_forme(valeur, Forme::normale); }
std::string ecrire_json_ascii(const Json& valeur) { return ecrire_forme(valeur, Forme::ascii); }
std::string ecrire_json_trie(const Json& valeur) { return ecrire_forme(valeur, Forme::triee); }

LectureJson analyser_json(std::string_view texte) {
  if (!imbrication_au_plus(texte, PROFONDEUR_JSON_MAX))
    return {.valeur = std::nullopt, .trop_imbrique = true};
  Json valeur = Json::parse(texte, nullptr, /*allow_exceptions=*/false);
  // A syntax error gives a discarded value, not an exception; trop_imbrique stays false, which
  // tells this refusal from the one above.
  if (valeur.is_discarded()) return {};
  return {.valeur = std::move(valeur), .trop_imbrique = false};
}

std::optional<Json> lire_json(std::string_view texte) { return std::move(analyser_json(texte).valeur); }

Json membres_simples(std::string_view texte) {
  MembresSimples lecteur;
  // The result is ignored because a failed parse still leaves members worth returning. Without
  // strict, text after the first value is not an error.
  Json::sax_parse(texte, &lecteur, nlohmann::detail::input_format_t::json, /*strict=*/false);
  return std::move(lecteur.membres);
}

std::optional<Json> lire_objet(std::string_view texte) {
  auto valeur = lire_json(texte);
  if (!valeur || !valeur->is_object()) return std::nullopt;
  return valeur;
}

std::string texte_de(const Json& valeur) {
  if (valeur.is_string()) return valeur.get<std::string>();
  return ecrire_json(valeur);
}

// The pointer refers into objet: it dies with it, and adding a member to an ordered_json may move
// the others and invalidate it.
const Json* champ_objet(const Json& objet, std::string_view cle) {
  if (!objet.is_object()) return nullptr;
  const auto trouve = objet.find(cle);
  return trouve == objet.end() ? nullptr : &*trouve;
}

std::string texte_champ(const Json& objet, std::string_view cle, std::string_view defaut) {
  const Json* valeur = champ_objet(objet, cle);
  return valeur == nullptr || valeur->is_null() ? std::string(defaut) : texte_de(*valeur);
}

// For {"n":0} this gives "" where texte_champ gives "0"; the string "false" is not empty, so it
// counts as true and comes back as it is.
std::string texte_si_vrai(const Json& objet, std::string_view cle) {
  const Json* valeur = champ_objet(objet, cle);
  return valeur != nullptr && vrai_json(*valeur) ? texte_de(*valeur) : std::string();
}

std::string chaine_champ(const Json& objet, std::string_view cle, std::string_view defaut) {
  const Json* valeur = champ_objet(objet, cle);
  return valeur != nullptr && valeur->is_string() ? valeur->get<std::string>() : std::string(defaut);
}

bool vrai_json(const Json& valeur) {
  if (valeur.is_boolean()) return valeur.get<bool>();
  if (valeur.is_number()) return valeur.get<double>() != 0;
  if (valeur.is_string()) return !valeur.get_ref<const std::string&>().empty();
  if (valeur.is_array() || valeur.is_object()) return !valeur.empty();
  return !valeur.is_null();
}

std::optional<bool> interrupteur_json(const Json& valeur) {
  // Numbers go through vrai_json, so 2 and -1 are true as well as 1.
  if (valeur.is_boolean() || valeur.is_number()) return vrai_json(valeur);
  if (!valeur.is_string()) return std::nullopt;
  const std::string& texte = valeur.get_ref<const std::string&>();
  if (est_blanc(texte)) return false;
  return lire_interrupteur(texte);
}

}  // namespace velquin::support
