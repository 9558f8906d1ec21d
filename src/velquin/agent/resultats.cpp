/*
 * Works out what a tool call did from its result text, its arguments or a path: failure, file
 * touched, file created, missing dependency, install command, helper file. Results are read as
 * JSON objects where possible, and text that is not one simply gives a negative or empty answer.
 * The patterns are compiled once, on first use, in function-local statics.
 */
#include "velquin/agent/resultats.hpp"

#include <algorithm>
#include <filesystem>

#include "velquin/support/regex.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::agent {

namespace {

using support::Json;
using support::Regex;

const Regex& motif_manquant() {
  static const Regex motif(MANQUANT, Regex::insensible);
  return motif;
}

const Regex& motif_install() {
  static const Regex motif(CMD_INSTALL, Regex::insensible);
  return motif;
}

const Regex& motif_helper() {
  static const Regex motif(HELPER_NOM, Regex::insensible);
  return motif;
}

const Regex& motif_erreur() {
  static const Regex motif(MARQUE_ERREUR, Regex::insensible);
  return motif;
}

std::optional<Json> objet(std::string_view texte) {
  auto json = support::lire_json(texte);
  if (!json || !json->is_object()) return std::nullopt;
  return json;
}

// Tests the value, unlike outil_en_erreur, which only looks for the key.
bool erreur_vraie(const Json& objet) { return objet.contains("error") && support::vrai_json(objet["error"]); }

std::string sur_une_ligne_rognee(std::string texte) {
  std::replace(texte.begin(), texte.end(), '\n', ' ');
  std::replace(texte.begin(), texte.end(), '\r', ' ');
  return support::rogner(texte);
}

}  // namespace

bool outil_en_erreur(std::string_view resultat) {
  // Output of a command that ran is not a tool error, whatever its exit code.
  if (resultat.substr(0, 10) == "exit_code:") return false;
  const auto json = objet(resultat);
  return json && json->contains("error");
}

std::string chemin_resultat(std::string_view resultat) {
  const auto json = objet(resultat);
  if (!json || erreur_vraie(*json)) return "";
  // The first key with a usable value wins; a null or empty one lets the next be tried.
  for (const char* cle : {"path", "written", "edited"}) {
    if (auto it = json->find(cle); it != json->end() && !it->is_null()) {
      std::string chemin = support::texte_de(*it);
      if (!chemin.empty()) return chemin;
    }
  }
  return "";
}

bool ecriture_nouvelle(std::string_view resultat) {
  const auto json = objet(resultat);
  return json && json->contains("created") && support::vrai_json((*json)["created"]) && !erreur_vraie(*json);
}

bool dependance_manquante(std::string_view resultat) {
  if (resultat.empty()) return false;
  // Shells return 127 for a command not found, which settles the question without searching the
  // text.
  if (filesystem::operations::exit_code_depuis(resultat) == 127) return true;
  return motif_manquant().trouve(resultat);
}

bool commande_install(const Json& arguments) {
  if (!arguments.is_object()) return false;
  std::string commande;
  if (arguments.contains("command"))
    commande = support::texte_de(arguments["command"]);
  else if (arguments.contains("cmd"))
    commande = support::texte_de(arguments["cmd"]);
  return motif_install().trouve(commande);
}

bool fichier_helper(std::string_view chemin) {
  return motif_helper().trouve(std::filesystem::path(chemin).filename().string());
}

std::vector<std::string> extraits_erreur(std::string_view texte, std::size_t max_n) {
  std::vector<std::string> extraits;
  if (max_n == 0) return extraits;
  for (const auto& trouve : motif_erreur().toutes(texte)) {
    const std::size_t debut = support::position_des_derniers(texte.substr(0, trouve.debut), 20);
    // Context is 20 characters before the match and 60 after. A UTF-8 character takes at most 4
    // bytes, so a slice of 240 bytes is enough to hold those 60.
    const std::string apres = support::premiers(texte.substr(trouve.fin, std::size_t{4} * 60), 60);
    std::string extrait = sur_une_ligne_rognee(std::string(texte.substr(debut, trouve.fin - debut)) + apres);
    // Duplicates are compared after trimming and do not count towards max_n.
    if (extrait.empty() || std::find(extraits.begin(), extraits.end(), extrait) != extraits.end()) continue;
    extraits.push_back(std::move(extrait));
    if (extraits.size() == max_n) break;
  }
  return extraits;
}

}  // namespace velquin::agent
