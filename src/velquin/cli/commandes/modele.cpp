#include "velquin/cli/commandes/modele.hpp"

namespace velquin::cli::commandes {

namespace {

std::string nom_de(const support::Json& element) {
  if (element.is_string()) return element.get<std::string>();
  if (!element.is_object()) return {};
  for (const char* cle : {"model", "name"}) {
    const auto valeur = element.find(cle);
    if (valeur != element.end() && valeur->is_string() && !valeur->get<std::string>().empty())
      return valeur->get<std::string>();
  }
  return {};
}

}  // namespace

std::vector<std::string> iter_ollama_model_names(const support::Json& listing) {
  std::vector<std::string> noms;
  if (!listing.is_object()) return noms;
  const auto modeles = listing.find("models");
  if (modeles == listing.end() || !modeles->is_array()) return noms;
  for (const auto& element : *modeles) {
    if (std::string nom = nom_de(element); !nom.empty()) noms.push_back(std::move(nom));
  }
  return noms;
}

}  // namespace velquin::cli::commandes
