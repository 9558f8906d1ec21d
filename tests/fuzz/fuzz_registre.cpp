// The registry's run() with arbitrary arguments: whatever the model sends, run() returns JSON text
// and never throws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "velquin/modele/registre.hpp"

namespace {

using velquin::modele::Outil;
using velquin::modele::Parametre;
using velquin::modele::Tools;
using velquin::modele::TypeParametre;
using velquin::support::Json;

Outil echo(std::string nom, std::vector<Parametre> parametres, bool libres) {
  Outil outil;
  outil.nom = std::move(nom);
  outil.documentation = "Écho.\n\nArgs:\n    a: premier.\n    b: second.";
  outil.parametres = std::move(parametres);
  outil.arguments_libres = libres;
  outil.fonction = [](const Json& arguments) { return velquin::support::ecrire_json(arguments); };
  return outil;
}

const Tools& registre() {
  static const Tools outils({
      echo("texte", {{"a", TypeParametre::texte, {}}, {"b", TypeParametre::texte_ou_nul, Json(nullptr)}},
           false),
      echo("mixte", {{"a", TypeParametre::entier, Json(3)}, {"b", TypeParametre::aucun, {}}}, false),
      echo("libre", {}, true),
  });
  return outils;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  if (taille == 0) return 0;
  static const char* noms[] = {"texte", "mixte", "libre", "inconnu"};
  const char* nom = noms[donnees[0] % 4];
  const std::string texte(reinterpret_cast<const char*>(donnees) + 1, taille - 1);
  // Half of the inputs go in as a JSON text, half as the value it parses to (when it parses).
  Json arguments = Json(texte);
  if (donnees[0] & 4) {
    if (auto lu = velquin::support::lire_json(texte)) arguments = std::move(*lu);
  }
  const std::string resultat = registre().run(nom, arguments);
  if (!velquin::support::lire_json(resultat)) std::abort();  // every answer is JSON text
  return 0;
}
