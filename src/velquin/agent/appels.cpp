/*
 * Turns a model's reply into tool calls and into the message kept in the history. Native calls go
 * through appels_natifs, which skips entries it cannot read. appels_dans_le_texte instead looks
 * for JSON in the reply's fenced blocks, or in the whole text when there are none, and accepts it
 * only when little prose surrounds it and the tool name is known. Both paths normalise arguments
 * with args_dict, so the calls built here carry an object. The functions share no state.
 */
#include "velquin/agent/appels.hpp"

#include <algorithm>
#include <optional>

#include "velquin/support/texte_unicode.hpp"

namespace velquin::agent {

namespace {

using support::rogner;

constexpr std::size_t LONGUEUR_MAX_TEXTE = 24000;
constexpr std::size_t RESTE_MAX = 80;
constexpr std::string_view CLOTURE = "```";

// First non-empty of the given keys, as a model may use any of them.
const Json* premier_non_vide(const Json& objet, std::initializer_list<const char*> cles) {
  for (const char* cle : cles) {
    if (auto it = objet.find(cle); it != objet.end() && support::vrai_json(*it)) return &*it;
  }
  return nullptr;
}

}  // namespace

// No value means unreadable arguments, and the callers here drop the call; {} means a call without
// arguments, which is kept. The text {"path":"a"} gives that object, the text null gives {}, and
// the text [1] gives no value.
std::optional<Json> args_dict(const Json* brut) {
  if (!brut || !support::vrai_json(*brut)) return Json::object();
  if (brut->is_object()) return *brut;
  if (!brut->is_string()) return std::nullopt;
  auto lu = support::lire_json(brut->get<std::string>());
  if (!lu) return std::nullopt;
  if (lu->is_null()) return Json::object();
  if (lu->is_object()) return lu;
  return std::nullopt;
}

namespace {

std::optional<Appel> nom_et_args(const Json& appel) {
  if (!appel.is_object()) return std::nullopt;
  auto fonction = appel.find("function");
  if (fonction == appel.end() || !fonction->is_object()) return std::nullopt;
  std::string nom;
  if (auto n = fonction->find("name"); n != fonction->end() && !n->is_null()) nom = support::texte_de(*n);
  auto arguments = fonction->find("arguments");
  // An absent key is passed as a null pointer, which args_dict reads as {}, so a call that omits
  // its arguments is still kept.
  auto args = args_dict(arguments == fonction->end() ? nullptr : &*arguments);
  if (nom.empty() || !args) return std::nullopt;
  return Appel{std::move(nom), std::move(*args)};
}

// Only texte is lowered, so mot must be given in lower case. The length test allows a pos at the
// very end, as after a fence that closes the text.
bool egal_insensible(std::string_view texte, std::size_t pos, std::string_view mot) {
  if (pos + mot.size() > texte.size()) return false;
  for (std::size_t i = 0; i < mot.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(texte[pos + i])) != mot[i]) return false;
  }
  return true;
}

std::size_t sauter_espaces(std::string_view texte, std::size_t pos) {
  while (pos < texte.size()) {
    std::size_t suivant = pos;
    if (!support::est_espace(support::lire_point(texte, suivant))) break;
    pos = suivant;
  }
  return pos;
}

// After an opening fence: an optional "json" label and the whitespace that follows.
std::size_t apres_ouverture(std::string_view texte, std::size_t pos) {
  pos += CLOTURE.size();
  if (egal_insensible(texte, pos, "json")) pos += 4;
  return sauter_espaces(texte, pos);
}

std::vector<std::string> blocs_clotures(std::string_view texte) {
  std::vector<std::string> blocs;
  std::size_t pos = 0;
  while ((pos = texte.find(CLOTURE, pos)) != std::string_view::npos) {
    // For "```json\n{}\n```", debut is 8 (fence, label, newline) and fin is 11; the block is
    // trimmed to "{}" and the scan resumes at 14, past the closing fence, which would otherwise
    // open the next block.
    const std::size_t debut = apres_ouverture(texte, pos);
    const std::size_t fin = texte.find(CLOTURE, debut);
    if (fin == std::string_view::npos) break;
    if (std::string bloc = rogner(texte.substr(debut, fin - debut)); !bloc.empty())
      blocs.push_back(std::move(bloc));
    pos = fin + CLOTURE.size();
  }
  return blocs;
}

// Without a complete fenced block, a lone opening or closing fence is still peeled off.
std::string sans_clotures(std::string_view texte) {
  std::size_t debut = texte.substr(0, CLOTURE.size()) == CLOTURE ? apres_ouverture(texte, 0) : 0;
  std::string_view reste = texte.substr(std::min(debut, texte.size()));
  if (reste.size() >= CLOTURE.size() && reste.substr(reste.size() - CLOTURE.size()) == CLOTURE) {
    reste.remove_suffix(CLOTURE.size());
    reste = std::string_view(reste.data(), support::rogner_droite(reste).size());
  }
  return rogner(reste);
}

struct BlocLu {
  Json valeur;
  std::string texte;
};

// Tries the whole block, then the span from the first '{' to the last '}': "Voici {"name":"ls"}
// merci" yields {"name":"ls"}. The exact text that was parsed is kept, because reste_de_la_prose
// subtracts it from the reply.
std::optional<BlocLu> lire_bloc(const std::string& bloc) {
  if (auto valeur = support::lire_json(bloc)) return BlocLu{std::move(*valeur), bloc};
  const auto ouvrante = bloc.find('{');
  const auto fermante = bloc.rfind('}');
  // In "} {" the last '}' comes before the first '{'; the unsigned length computed below would
  // wrap around.
  if (ouvrante == std::string::npos || fermante == std::string::npos || fermante < ouvrante)
    return std::nullopt;
  std::string accolades = bloc.substr(ouvrante, fermante - ouvrante + 1);
  if (auto valeur = support::lire_json(accolades)) return BlocLu{std::move(*valeur), std::move(accolades)};
  return std::nullopt;
}

void retirer_premier(std::string& texte, std::string_view morceau) {
  // Only one occurrence goes, so two identical blocks are each removed by their own entry.
  if (auto pos = texte.find(morceau); pos != std::string::npos) texte.erase(pos, morceau.size());
}

void retirer_marques(std::string& texte) {
  for (std::size_t pos = 0; (pos = texte.find(CLOTURE, pos)) != std::string::npos;) {
    // After an erase pos stays put, since the following text has moved there. Only the "json"
    // label goes with its fence; another label, such as "python", counts as prose.
    const bool json = egal_insensible(texte, pos + CLOTURE.size(), "json");
    if (json)
      texte.erase(pos, CLOTURE.size() + 4);
    else
      pos += CLOTURE.size();
  }
  for (std::size_t pos = 0; (pos = texte.find(CLOTURE, pos)) != std::string::npos;)
    texte.erase(pos, CLOTURE.size());
}

// JSON surrounded by more than a few words of prose was an example inside a real answer.
bool reste_de_la_prose(const std::string& texte, const std::vector<BlocLu>& lus) {
  std::string reste = texte;
  for (const auto& lu : lus) retirer_premier(reste, lu.texte);
  retirer_marques(reste);
  // The limit is in characters, after trimming: 80 left over still pass, 81 reject the whole
  // reply.
  return support::nb_caracteres(rogner(reste)) > RESTE_MAX;
}

std::optional<Appel> appel_ecrit(const Json& item, const std::vector<std::string>& connus) {
  if (!item.is_object()) return std::nullopt;
  const Json* nom = premier_non_vide(item, {"name", "tool"});
  const Json* arguments = premier_non_vide(item, {"arguments", "parameters", "args"});
  if (auto fonction = item.find("function"); fonction != item.end() && fonction->is_object()) {
    // A nested function object takes precedence over the outer keys, even when its name is not a
    // string, in which case the item is rejected below.
    if (auto n = fonction->find("name"); n != fonction->end()) nom = &*n;
    if (auto a = fonction->find("arguments"); a != fonction->end())
      arguments = &*a;
    else if (auto p = fonction->find("parameters"); p != fonction->end())
      arguments = &*p;
  }
  if (!nom || !nom->is_string()) return std::nullopt;
  const std::string& texte_nom = nom->get_ref<const std::string&>();
  // The exact match with a registered tool keeps ordinary JSON data that happens to have a "name"
  // from becoming a call.
  if (std::find(connus.begin(), connus.end(), texte_nom) == connus.end()) return std::nullopt;
  auto args = args_dict(arguments);
  if (!args) return std::nullopt;
  return Appel{texte_nom, std::move(*args)};
}

}  // namespace

std::string texte_message(const Json& contenu) {
  if (contenu.is_null()) return "";
  if (contenu.is_string()) return contenu.get<std::string>();
  if (!contenu.is_array()) return support::texte_de(contenu);
  std::string texte;
  for (const auto& piece : contenu) {
    if (piece.is_string()) {
      texte += piece.get<std::string>();
    } else if (piece.is_object()) {
      // Pieces are joined without a separator, and a piece holding both keys contributes only its
      // "text".
      if (auto t = piece.find("text"); t != piece.end() && !t->is_null())
        texte += support::texte_de(*t);
      else if (auto c = piece.find("content"); c != piece.end() && !c->is_null())
        texte += support::texte_de(*c);
    }
  }
  return texte;
}

std::vector<Appel> appels_natifs(const Json& tool_calls) {
  std::vector<Appel> appels;
  if (!tool_calls.is_array()) return appels;
  for (const auto& appel : tool_calls) {
    if (auto lu = nom_et_args(appel)) appels.push_back(std::move(*lu));
  }
  return appels;
}

Json tool_calls_de(const std::vector<Appel>& appels) {
  Json liste = Json::array();
  for (const auto& appel : appels)
    liste.push_back({{"function", {{"name", appel.nom}, {"arguments", appel.arguments}}}});
  return liste;
}

Json message_vers_dict(const Json& message) {
  const Json vide = Json::object();
  const Json& source = message.is_object() ? message : vide;
  Json dict = Json::object();
  const std::string role = support::chaine_champ(source, "role");
  dict["role"] = role.empty() ? "assistant" : role;
  // The contains test is required: operator[] on a const Json must not be given a missing key.
  const std::string contenu = texte_message(source.contains("content") ? source["content"] : Json());
  // An assistant message keeps its content even when empty, as when it only carries calls; other
  // roles omit the key.
  if (!contenu.empty() || dict["role"] == "assistant") dict["content"] = contenu;
  if (auto natifs = appels_natifs(source.contains("tool_calls") ? source["tool_calls"] : Json());
      !natifs.empty()) {
    dict["tool_calls"] = tool_calls_de(natifs);
  }
  if (std::string nom = support::chaine_champ(source, "tool_name"); !nom.empty())
    dict["tool_name"] = std::move(nom);
  return dict;
}

std::vector<Appel> appels_dans_le_texte(std::string_view brut, const std::vector<std::string>& connus) {
  const std::string texte = rogner(brut);
  if (texte.empty() || connus.empty() || support::nb_caracteres(texte) > LONGUEUR_MAX_TEXTE) return {};
  std::vector<std::string> blocs = blocs_clotures(texte);
  if (blocs.empty()) blocs.push_back(sans_clotures(texte));
  std::vector<BlocLu> lus;
  for (const auto& bloc : blocs) {
    // A block that cannot be read is skipped, but its text still counts towards the leftover
    // prose.
    if (auto lu = lire_bloc(bloc)) lus.push_back(std::move(*lu));
  }
  if (lus.empty() || reste_de_la_prose(texte, lus)) return {};
  std::vector<Appel> appels;
  for (const auto& lu : lus) {
    // A single object is wrapped so that one call and a list of calls take the same path; unusable
    // items are skipped one by one.
    const Json items = lu.valeur.is_array() ? lu.valeur : Json::array({lu.valeur});
    for (const auto& item : items) {
      if (auto appel = appel_ecrit(item, connus)) appels.push_back(std::move(*appel));
    }
  }
  return appels;
}

// Pairs follow the order of the batch, so swapping two different calls gives another signature.
Signature signature_appels(const std::vector<Appel>& appels) {
  Signature signature;
  for (const auto& appel : appels)
    signature.emplace_back(appel.nom, support::ecrire_json_trie(appel.arguments));
  return signature;
}

}  // namespace velquin::agent
