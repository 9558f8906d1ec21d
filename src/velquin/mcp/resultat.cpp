/*
 * Flattens the result of a tool call into one string, as plain text where possible and as JSON
 * otherwise. Null, string and other non-object results are settled first; an object has its
 * content blocks turned into texts, which then feed either an error object or the normal answer.
 * An error flag takes precedence over the plain-text form, and structured content is kept in both
 * cases.
 */
#include "velquin/mcp/resultat.hpp"

#include <vector>

#include "velquin/support/texte_unicode.hpp"

namespace velquin::mcp {

using support::Json;

namespace {

std::vector<std::string> textes_des_blocs(const Json& resultat) {
  std::vector<std::string> textes;
  const auto contenu = resultat.find("content");
  if (contenu == resultat.end() || !contenu->is_array()) return textes;
  for (const auto& bloc : *contenu) {
    std::string texte = support::chaine_champ(bloc, "text");
    // A block that yields no text is kept as its own JSON, so the list has one entry per block.
    textes.push_back(texte.empty() ? support::ecrire_json(bloc) : std::move(texte));
  }
  return textes;
}

// A message that is itself a JSON object with an `error` field says what went wrong more directly.
std::string message_erreur(const std::vector<std::string>& textes) {
  std::string message = support::rogner(support::joindre(textes, "\n"));
  if (message.empty()) return "erreur MCP";
  const auto objet = support::lire_objet(message);
  if (!objet || !objet->contains("error")) return message;
  const Json& erreur = (*objet)["error"];
  if (erreur.is_object()) {
    const std::string code =
        erreur.contains("code") ? support::rogner(support::texte_de(erreur["code"])) : "";
    const std::string texte =
        erreur.contains("message") ? support::rogner(support::texte_de(erreur["message"])) : "";
    if (!code.empty() && !texte.empty()) return code + ": " + texte;
    // At least one of the two is empty here, so joining them gives the other without a stray
    // separator.
    if (!code.empty() || !texte.empty()) return code + texte;
  } else if (erreur.is_string() && !support::est_blanc(erreur.get<std::string>())) {
    return support::rogner(erreur.get<std::string>());
  }
  // Reached when `error` holds nothing usable, such as null, a number or a blank string: the whole
  // message is then returned.
  return message;
}

}  // namespace

std::string resultat_en_texte(const Json& resultat) {
  if (resultat.is_null()) return "";
  if (resultat.is_string()) return resultat.get<std::string>();
  if (!resultat.is_object()) return support::ecrire_json(resultat);
  const auto textes = textes_des_blocs(resultat);
  const auto structure = resultat.find("structuredContent");
  const bool avec_structure = structure != resultat.end() && !structure->is_null();
  const auto drapeau = resultat.find("isError");
  // The type is checked before get<bool>(), which throws on a non-boolean; a flag sent as the
  // string "true" therefore counts as no error.
  if (drapeau != resultat.end() && drapeau->is_boolean() && drapeau->get<bool>()) {
    Json erreur{{"error", message_erreur(textes)}};
    if (avec_structure) erreur["structured"] = *structure;
    return support::ecrire_json(erreur);
  }
  if (!avec_structure && !textes.empty()) return support::joindre(textes, "\n");
  Json objet = Json::object();
  if (avec_structure) objet["structured"] = *structure;
  // One text stays a string and several become an array: "a" gives {"content":"a"}, while "a" and
  // "b" give {"content":["a","b"]}.
  if (textes.size() == 1) objet["content"] = textes.front();
  if (textes.size() > 1) objet["content"] = textes;
  if (!objet.empty()) return support::ecrire_json(objet);
  // With neither text nor structured content, the object is returned whole: {"content":[]} comes
  // back as such, not as an empty string.
  return support::ecrire_json(resultat);
}

std::string objet_erreur(const std::string& message) {
  return support::ecrire_json(Json{{"error", message}});
}

}  // namespace velquin::mcp
