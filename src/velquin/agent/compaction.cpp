#include "velquin/agent/compaction.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "velquin/agent/appels.hpp"
#include "velquin/agent/resultats.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::agent {

namespace {

constexpr std::size_t RESULTAT_COURT = 180;
constexpr std::size_t RESUME_MAX = 600;
constexpr std::size_t APERCU_TEXTE_MAX = 120;
constexpr std::size_t CHEMINS_MONTRES = 5;
constexpr std::size_t ARGUMENT_LONG = 200;
constexpr std::size_t ARGUMENT_GARDE = 80;
constexpr std::size_t MESSAGES_MIN = 3;
constexpr std::string_view MARQUE_RESUME = "compacté:";
constexpr std::string_view MARQUE_RUN = "exit_code:";
constexpr std::string_view STATUT_ALLEGE = "contexte allégé (historique trop long)";

// ---- The measure: code points of the compact JSON form, counted without writing it.

// Whether one of the eight bytes is zero.
constexpr bool octet_nul(std::uint64_t huit) {
  return ((huit - 0x0101010101010101ull) & ~huit & 0x8080808080808080ull) != 0;
}

// Eight bytes that the writer copies as they are: ASCII, no control, no '"', no '\'.
bool huit_ordinaires(const char* octets) {
  std::uint64_t huit;
  std::memcpy(&huit, octets, 8);
  // Some byte below 0x20; exact once no byte has its high bit set.
  const std::uint64_t controles = (huit - 0x2020202020202020ull) & ~huit & 0x8080808080808080ull;
  return (huit & 0x8080808080808080ull) == 0 && controles == 0 && !octet_nul(huit ^ 0x2222222222222222ull) &&
         !octet_nul(huit ^ 0x5C5C5C5C5C5C5C5Cull);
}

// Characters the writer makes of one byte of valid UTF-8: '"', '\\' and the controls with a short
// escape take two, the other controls six (\u00XX); a continuation byte belongs to a character
// already counted.
std::size_t caracteres_ecrits(unsigned char c) {
  if ((c & 0xC0) == 0x80) return 0;
  if (c >= 0x20 && c != '"' && c != '\\') return 1;
  const bool court = c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t';
  return court ? 2 : 6;
}

std::size_t taille_chaine(const std::string& texte) {
  // Invalid UTF-8 is replaced by the writer; rare enough to be measured by writing it.
  if (support::longueur_valide(texte) != texte.size())
    return support::nb_caracteres(support::ecrire_json(Json(texte)));
  std::size_t n = 2;
  // Most of a history is plain ASCII text: eight bytes at a time while nothing needs a closer look.
  for (std::size_t pos = 0; pos < texte.size();) {
    if (pos + 8 <= texte.size() && huit_ordinaires(texte.data() + pos)) {
      n += 8;
      pos += 8;
      continue;
    }
    for (const std::size_t fin = std::min(pos + 8, texte.size()); pos < fin; ++pos) {
      n += caracteres_ecrits(static_cast<unsigned char>(texte[pos]));
    }
  }
  return n;
}

// Items of a container, separated by ", ", between two brackets.
std::size_t cadre(std::size_t nb_items) { return 2 + (nb_items == 0 ? 0 : 2 * (nb_items - 1)); }

bool depasse(std::size_t taille, long budget) {
  return budget < 0 || taille > static_cast<std::size_t>(budget);
}

// The history with, when asked for, the size of each of its messages kept beside it: after a change
// only the changed message is measured again, and the total stays what writing the whole history
// would count.
class Suivi {
 public:
  Suivi(std::vector<Json>& historique, bool mesurer) : messages(historique), mesurer_(mesurer) {
    if (!mesurer_) return;
    tailles_.reserve(messages.size());
    for (const auto& message : messages) somme_ += tailles_.emplace_back(taille_json(message));
  }

  std::size_t taille() const { return cadre(messages.size()) + somme_; }

  // To be called after messages[i] was changed in place.
  void remesurer(std::size_t i) {
    if (!mesurer_) return;
    somme_ -= tailles_[i];
    tailles_[i] = taille_json(messages[i]);
    somme_ += tailles_[i];
  }

  void effacer(std::size_t i) {
    if (mesurer_) {
      somme_ -= tailles_[i];
      tailles_.erase(tailles_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(i));
  }

  std::vector<Json>& messages;

 private:
  bool mesurer_;
  std::vector<std::size_t> tailles_;
  std::size_t somme_ = 0;
};

// ---- Reading messages of any shape.

using support::champ_objet;

bool a_le_role(const Json& message, std::string_view role) {
  const Json* valeur = champ_objet(message, "role");
  return valeur && valeur->is_string() && valeur->get_ref<const std::string&>() == role;
}

std::string nom_outil(const Json& message) { return support::texte_champ(message, "tool_name"); }

bool protege(const Json& message) {
  if (!a_le_role(message, "tool")) return false;
  const std::string nom = nom_outil(message);
  return std::find(OUTILS_PROTEGES_COMPACTION.begin(), OUTILS_PROTEGES_COMPACTION.end(), nom) !=
         OUTILS_PROTEGES_COMPACTION.end();
}

bool porte_appels(const Json& message) {
  const Json* appels = champ_objet(message, "tool_calls");
  return a_le_role(message, "assistant") && appels && appels->is_array() && !appels->empty();
}

// null, false, "" and empty containers say nothing.
bool non_vide(const Json& valeur) {
  if (valeur.is_null() || (valeur.is_boolean() && !valeur.get<bool>())) return false;
  if (valeur.is_string()) return !valeur.get_ref<const std::string&>().empty();
  return !(valeur.is_array() || valeur.is_object()) || !valeur.empty();
}

std::string sur_une_ligne(std::string texte) {
  std::replace(texte.begin(), texte.end(), '\n', ' ');
  std::replace(texte.begin(), texte.end(), '\r', ' ');
  return texte;
}

// ---- Summaries of tool results.

std::string detail_resultat(std::string_view contenu, const std::optional<Json>& json) {
  if (contenu.starts_with(MARQUE_RUN)) return std::string(contenu.substr(0, contenu.find_first_of("\r\n")));
  if (!json || !json->is_object()) return "";
  for (const char* cle : {"path", "written", "edited", "error"}) {
    if (const Json* valeur = champ_objet(*json, cle); valeur && non_vide(*valeur)) {
      return std::string(cle) + "=" + support::texte_de(*valeur);
    }
  }
  return "";
}

std::string apercu_read(const Json& objet) {
  using support::texte_champ;
  return "path=" + texte_champ(objet, "path", "?") + " lines=" + texte_champ(objet, "start_line", "?") + "-" +
         texte_champ(objet, "end_line", "?");
}

std::string apercu_recherche(const Json& objet) {
  const Json* matches = champ_objet(objet, "matches");
  if (!matches || !matches->is_array()) return "0 hits: ";
  std::vector<std::string> chemins;
  for (std::size_t i = 0; i < std::min(matches->size(), CHEMINS_MONTRES); ++i) {
    const Json& entree = (*matches)[i];
    if (entree.is_string())
      chemins.push_back(entree.get<std::string>());
    else if (const Json* chemin = champ_objet(entree, "path"); chemin && non_vide(*chemin)) {
      chemins.push_back(support::texte_de(*chemin));
    }
  }
  return std::to_string(matches->size()) + " hits: " + support::joindre(chemins, ", ");
}

std::string apercu_listing(const Json& objet) {
  // `matches` last: that is where the find tool puts its files.
  for (const char* cle : {"tree", "paths", "entries", "files", "matches"}) {
    if (const Json* valeur = champ_objet(objet, cle)) {
      return std::string(cle) + "=" + std::to_string(valeur->is_array() ? valeur->size() : 1);
    }
  }
  return "";
}

std::string apercu(std::string_view nom, std::string_view contenu, const std::optional<Json>& json) {
  const bool lecture = nom == reglages::OUTIL_READ,
             recherche = nom == reglages::OUTIL_GREP || nom == reglages::OUTIL_SEARCH;
  const bool listing =
      nom == reglages::OUTIL_LS || nom == reglages::OUTIL_FIND || nom == reglages::OUTIL_TREE;
  if (!lecture && !recherche && !listing) return "";
  if (!json) return sur_une_ligne(support::premiers(contenu, APERCU_TEXTE_MAX));
  if (!json->is_object()) return "";
  if (lecture) return apercu_read(*json);
  return recherche ? apercu_recherche(*json) : apercu_listing(*json);
}

// A command result is never JSON: no need to parse it.
std::optional<Json> lire_contenu(std::string_view contenu) {
  if (contenu.starts_with(MARQUE_RUN)) return std::nullopt;
  return support::lire_json(contenu);
}

// The content as text, without a copy when it already is one.
std::string_view contenu_de(const Json& message, std::string& tampon) {
  const Json* contenu = champ_objet(message, "content");
  if (contenu && contenu->is_string()) return contenu->get_ref<const std::string&>();
  tampon = texte_message(contenu ? *contenu : Json());
  return tampon;
}

bool a_resumer(const Json& message, std::string_view contenu) {
  if (!a_le_role(message, "tool") || protege(message) || contenu.starts_with(MARQUE_RESUME)) return false;
  return contenu.size() > RESULTAT_COURT && support::nb_caracteres(contenu) > RESULTAT_COURT;
}

// Index after the last tool message before `jusqua` (0 when there is none).
std::size_t apres_dernier_outil(const std::vector<Json>& historique, std::size_t jusqua) {
  while (jusqua > 0 && !a_le_role(historique[jusqua - 1], "tool")) --jusqua;
  return jusqua;
}

std::size_t resumer(Suivi& suivi, std::size_t jusqua, bool garder_dernier) {
  auto& historique = suivi.messages;
  std::size_t fin = std::min(jusqua, historique.size());
  if (garder_dernier) fin = std::max<std::size_t>(apres_dernier_outil(historique, fin), 1) - 1;
  std::size_t changes = 0;
  for (std::size_t i = 0; i < fin; ++i) {
    std::string tampon;
    const std::string_view contenu = contenu_de(historique[i], tampon);
    if (!a_resumer(historique[i], contenu)) continue;
    std::string resume = detail::resume_outil(nom_outil(historique[i]), contenu);
    historique[i]["content"] = std::move(resume);
    suivi.remesurer(i);
    ++changes;
  }
  return changes;
}

// ---- Shortening call arguments.

std::optional<Json> arguments_lus(const Json& fonction) {
  return args_dict(champ_objet(fonction, "arguments"));
}

bool raccourcir(Json& valeur) {
  if (valeur.is_null()) return false;
  const std::string texte = support::texte_de(valeur);
  const std::size_t longueur = support::nb_caracteres(texte);
  if (longueur <= ARGUMENT_LONG) return false;
  valeur = support::premiers(texte, ARGUMENT_GARDE) + "… [tronqué, " + std::to_string(longueur) + " car.]";
  return true;
}

bool reduire_appel(Json& appel) {
  if (!appel.is_object()) return false;
  const auto fonction = appel.find("function");
  if (fonction == appel.end() || !fonction->is_object()) return false;
  auto arguments = arguments_lus(*fonction);
  if (!arguments || arguments->empty()) return false;
  bool change = false;
  for (const char* cle : {"content", "old", "new"}) {
    if (const auto it = arguments->find(cle); it != arguments->end()) change = raccourcir(*it) || change;
  }
  if (change) (*fonction)["arguments"] = std::move(*arguments);
  return change;
}

bool reduire_en_place(Json& message) {
  const Json* appels = champ_objet(message, "tool_calls");
  if (!appels || !appels->is_array()) return false;
  bool change = false;
  for (auto& appel : message["tool_calls"]) change = reduire_appel(appel) || change;
  return change;
}

std::size_t reduire(Suivi& suivi, std::size_t jusqua) {
  std::size_t changes = 0;
  for (std::size_t i = 0; i < std::min(jusqua, suivi.messages.size()); ++i) {
    if (!a_le_role(suivi.messages[i], "assistant") || !reduire_en_place(suivi.messages[i])) continue;
    suivi.remesurer(i);
    ++changes;
  }
  return changes;
}

// ---- Dropping messages.

// The first message from index 1 that is neither the last nor protected, searched from `depuis`
// (the messages before it are known to be protected); none: the size of the history.
std::size_t premier_jetable(const std::vector<Json>& historique, std::size_t depuis) {
  while (depuis + 1 < historique.size() && protege(historique[depuis])) ++depuis;
  return depuis + 1 < historique.size() ? depuis : historique.size();
}

std::size_t couper_par_taille(Suivi& suivi, long budget) {
  std::size_t coupes = 0;
  std::size_t i = 1;
  while (suivi.messages.size() > MESSAGES_MIN && depasse(suivi.taille(), budget)) {
    i = premier_jetable(suivi.messages, i);
    if (i == suivi.messages.size()) break;
    suivi.effacer(i);
    ++coupes;
  }
  return coupes;
}

std::size_t couper_par_nombre(Suivi& suivi, std::size_t maximum) {
  auto& historique = suivi.messages;
  std::size_t coupes = 0;
  std::size_t i = 1;
  while (historique.size() > std::max(maximum, MESSAGES_MIN)) {
    i = premier_jetable(historique, i);
    if (i == historique.size()) break;
    suivi.effacer(i);
    ++coupes;
  }
  // A tool result whose call was dropped does not open the conversation.
  while (historique.size() > MESSAGES_MIN && a_le_role(historique[1], "tool") && !protege(historique[1])) {
    suivi.effacer(1);
    ++coupes;
  }
  return coupes;
}

}  // namespace

std::size_t taille_json(const Json& valeur) {
  if (valeur.is_string()) return taille_chaine(valeur.get_ref<const std::string&>());
  if (valeur.is_array()) {
    std::size_t n = cadre(valeur.size());
    for (const auto& element : valeur) n += taille_json(element);
    return n;
  }
  if (valeur.is_object()) {
    std::size_t n = cadre(valeur.size());
    for (const auto& [cle, element] : valeur.get_ref<const Json::object_t&>()) {
      n += taille_chaine(cle) + 2 + taille_json(element);
    }
    return n;
  }
  // Numbers, booleans and null are written in ASCII by the library itself.
  return valeur.dump(-1, ' ', false, Json::error_handler_t::replace).size();
}

std::size_t alleger_historique(std::vector<Json>& historique, long budget,
                               const std::function<void(const std::string&)>& on_status,
                               std::size_t proteger_depuis, long max_messages) {
  Suivi suivi(historique, true);
  const auto trop_de_messages = [&] {
    return max_messages > 0 && historique.size() > static_cast<std::size_t>(max_messages);
  };
  std::size_t changes = 0;
  if (depasse(suivi.taille(), budget)) {
    changes += resumer(suivi, proteger_depuis, false) + reduire(suivi, proteger_depuis);
    if (depasse(suivi.taille(), budget)) {
      changes += resumer(suivi, historique.size(), true) + reduire(suivi, historique.size());
    }
    if (depasse(suivi.taille(), budget)) changes += couper_par_taille(suivi, budget);
  }
  if (trop_de_messages()) changes += couper_par_nombre(suivi, static_cast<std::size_t>(max_messages));
  if (changes > 0 && on_status) on_status(std::string(STATUT_ALLEGE));
  return suivi.taille();
}

std::size_t resumer_outils(std::vector<Json>& historique, std::size_t jusqua, bool garder_dernier) {
  Suivi suivi(historique, false);
  return resumer(suivi, jusqua, garder_dernier);
}

std::size_t reduire_appels(std::vector<Json>& historique, std::size_t jusqua) {
  Suivi suivi(historique, false);
  return reduire(suivi, jusqua);
}

std::pair<Json, bool> detail::reduire_gros_write(const Json& message) {
  Json nouveau = message;
  if (!reduire_en_place(nouveau)) return {message, false};
  return {std::move(nouveau), true};
}

bool reduire_dernier_lot(std::vector<Json>& historique) {
  for (std::size_t i = historique.size(); i-- > 0;) {
    if (porte_appels(historique[i])) return reduire_en_place(historique[i]);
  }
  return false;
}

std::size_t detail::couper_anciens(std::vector<Json>& historique, long budget) {
  Suivi suivi(historique, true);
  return couper_par_taille(suivi, budget);
}

std::size_t couper_nombre(std::vector<Json>& historique, std::size_t maximum) {
  Suivi suivi(historique, false);
  return couper_par_nombre(suivi, maximum);
}

std::string detail::resume_outil(const std::string& nom, std::string_view contenu) {
  const std::optional<Json> json = lire_contenu(contenu);
  std::string resume = "compacté: " + (nom.empty() ? std::string("outil") : nom);
  if (const std::string d = detail_resultat(contenu, json); !d.empty()) resume += " " + d;
  const std::string vue = apercu(nom, contenu, json);
  if (!vue.empty()) resume += " — " + vue;
  const auto extraits = extraits_erreur(contenu);
  if (!extraits.empty())
    resume += " — " + support::joindre(extraits, " | ");
  else if (vue.empty())
    resume += " — " + std::to_string(support::nb_caracteres(contenu)) + " car.";
  return support::premiers(resume, RESUME_MAX);
}

}  // namespace velquin::agent
