#include "velquin/support/json.hpp"

#include <algorithm>
#include <vector>

namespace velquin::support {

namespace {

enum class Forme { normale, ascii, triee };

void ecrire(const Json& valeur, Forme forme, std::string& sortie) {
  if (valeur.is_object()) {
    std::vector<const Json::object_t::value_type*> membres;
    for (const auto& membre : valeur.get_ref<const Json::object_t&>()) membres.push_back(&membre);
    if (forme == Forme::triee) {
      std::sort(membres.begin(), membres.end(), [](auto* a, auto* b) { return a->first < b->first; });
    }
    sortie += '{';
    bool premier = true;
    for (const auto* membre : membres) {
      if (!premier) sortie += ", ";
      premier = false;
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
    sortie += valeur.dump(-1, ' ', forme == Forme::ascii, Json::error_handler_t::replace);
  }
}

std::string ecrire_forme(const Json& valeur, Forme forme) {
  std::string sortie;
  ecrire(valeur, forme, sortie);
  return sortie;
}

}  // namespace

std::string ecrire_json(const Json& valeur) { return ecrire_forme(valeur, Forme::normale); }
std::string ecrire_json_ascii(const Json& valeur) { return ecrire_forme(valeur, Forme::ascii); }
std::string ecrire_json_trie(const Json& valeur) { return ecrire_forme(valeur, Forme::triee); }

std::optional<Json> lire_json(std::string_view texte) {
  Json valeur = Json::parse(texte, nullptr, /*allow_exceptions=*/false);
  if (valeur.is_discarded()) return std::nullopt;
  return valeur;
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

}  // namespace velquin::support
