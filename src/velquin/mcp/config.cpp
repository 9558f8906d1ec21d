#include "velquin/mcp/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <system_error>

#include "velquin/filesystem/operations/confinement.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/filesystem/operations/texte_ecriture.hpp"
#include "velquin/mcp/approbation.hpp"
#include "velquin/support/fichiers_prives.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::mcp {

namespace fs = std::filesystem;

namespace {

constexpr char CLE_SERVEURS[] = "mcpServers";

// The file's bytes; none when it is not a regular file or cannot be read.
std::optional<std::string> contenu_de(const fs::path& chemin) {
  std::error_code erreur;
  if (!fs::is_regular_file(chemin, erreur)) return std::nullopt;
  try {
    return filesystem::operations::lire_octets(chemin);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// A file refused for its nesting is reported through `avertissements`: unlike a malformed one, nothing
// in it shows its author why its servers are missing.
Json serveurs_de(const std::optional<std::string>& contenu, const fs::path& chemin = {},
                 std::vector<std::string>* avertissements = nullptr) {
  Json serveurs = Json::object();
  const support::LectureJson lu = contenu ? support::analyser_json(*contenu) : support::LectureJson{};
  if (lu.trop_imbrique && avertissements != nullptr)
    avertissements->push_back("MCP : " + chemin.string() +
                              " ignoré : " + std::string(support::JSON_TROP_IMBRIQUE));
  const std::optional<Json>& document = lu.valeur;
  if (!document || !document->is_object() || !document->contains(CLE_SERVEURS) ||
      !(*document)[CLE_SERVEURS].is_object())
    return serveurs;
  for (const auto& [nom, entree] : (*document)[CLE_SERVEURS].items()) {
    const std::string propre = support::rogner(nom);
    if (propre.empty() || !entree.is_object()) continue;
    // The later of two names that trim alike wins, in the place of the first.
    serveurs[propre] = entree;
  }
  return serveurs;
}

Json lire_fichier(const fs::path& chemin) { return serveurs_de(contenu_de(chemin)); }

// Created 0600 before the content goes in, so that not even the first version is readable by others.
std::string ecrire_fichier(const fs::path& chemin, const Json& serveurs) {
  fs::create_directories(chemin.parent_path());
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), chemin.string());
  const int resultat = ::fchmod(fd, 0600);
  ::close(fd);
  if (resultat != 0) throw std::system_error(errno, std::generic_category(), chemin.string());
  const Json document{{CLE_SERVEURS, serveurs}};
  std::string texte = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  filesystem::operations::ecrire_atomique(chemin, texte);
  return texte;
}

// The file about to be rewritten, read alone. One that exists but is not a JSON object is refused
// rather than replaced: the user may still want what it holds.
std::variant<Json, EchecConfig> lire_cible(const fs::path& chemin,
                                           const std::optional<std::string>& contenu) {
  std::error_code erreur;
  const support::LectureJson lu = contenu ? support::analyser_json(*contenu) : support::LectureJson{};
  if (fs::exists(chemin, erreur) && !(lu.valeur && lu.valeur->is_object())) {
    const std::string raison = lu.trop_imbrique ? " (" + std::string(support::JSON_TROP_IMBRIQUE) + ")" : "";
    return EchecConfig{"fichier illisible" + raison + ", laissé tel quel : " + chemin.string()};
  }
  return serveurs_de(contenu);
}

// `env` or `headers` as text to text; nullopt when the field is missing or null.
std::variant<std::optional<Json>, EchecConfig> table_de_textes(const Json& entree, const char* cle,
                                                               const char* message) {
  const auto trouve = entree.find(cle);
  if (trouve == entree.end() || trouve->is_null()) return std::optional<Json>();
  if (!trouve->is_object()) return EchecConfig{message};
  Json table = Json::object();
  for (const auto& [nom, valeur] : trouve->items()) table[nom] = support::texte_de(valeur);
  return std::optional<Json>(std::move(table));
}

// RFC 9110 token characters, all an HTTP field name may hold: a ':', a space or a line break in a
// name would let the configuration write header lines of its own.
bool caractere_de_nom(unsigned char c) {
  const bool alphanumerique = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return alphanumerique ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A tab may stand in a field value; any other control character would end the line there.
bool caractere_de_controle(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// The values are never quoted: they often hold credentials.
std::optional<EchecConfig> entetes_refuses(const Json& entetes) {
  for (const auto& [nom, valeur] : entetes.items()) {
    if (nom.empty() || !std::ranges::all_of(nom, caractere_de_nom))
      return EchecConfig{"headers : nom d'en-tête invalide : " + support::ecrire_json(Json(nom))};
    if (std::ranges::any_of(valeur.get_ref<const std::string&>(), caractere_de_controle))
      return EchecConfig{"headers : la valeur de « " + nom + " » contient un caractère de contrôle"};
  }
  return std::nullopt;
}

// With the workspace at the home folder (or a link to it) its file is the user's own global one,
// which needs no approval.
bool est_fichier_global(const fs::path& chemin) {
  const auto resolu = [](const fs::path& p) {
    const fs::path absolu = filesystem::operations::resoudre_absolu(p);
    return filesystem::operations::resoudre_liens(absolu).value_or(absolu);
  };
  return resolu(chemin) == resolu(chemin_global());
}

std::optional<fs::path> cible(const std::optional<std::string>& workspace, bool dans_workspace,
                              EchecConfig& echec) {
  if (!dans_workspace) return chemin_global();
  auto chemin = chemin_workspace(workspace);
  if (!chemin) echec.message = "workspace requis pour écrire la config projet";
  return chemin;
}

// What a change of one file's servers does: true to write the file, false to leave it untouched.
using Issue = std::variant<bool, EchecConfig, ServeurInconnu>;

// Reads the chosen file alone, lets `changer` edit its servers and writes the file back whole. The
// path written, or none when the file was left untouched.
std::variant<std::optional<fs::path>, EchecConfig, ServeurInconnu> modifier(
    const std::optional<std::string>& workspace, bool dans_workspace,
    const std::function<Issue(Json& serveurs)>& changer) {
  EchecConfig echec;
  const auto chemin = cible(workspace, dans_workspace, echec);
  if (!chemin) return echec;
  const auto contenu = contenu_de(*chemin);
  auto lu = lire_cible(*chemin, contenu);
  if (auto* illisible = std::get_if<EchecConfig>(&lu)) return *illisible;
  // What the user approved stays approved through the changes they make themselves; a file they had
  // not approved stays unapproved, changes or not. A file without servers starts nothing to approve.
  const bool approuve = dans_workspace && (std::get<Json>(lu).empty() || contenu_approuve(*chemin, *contenu));
  const Issue issue = changer(std::get<Json>(lu));
  if (const auto* refus = std::get_if<EchecConfig>(&issue)) return *refus;
  if (const auto* inconnu = std::get_if<ServeurInconnu>(&issue)) return *inconnu;
  if (!std::get<bool>(issue)) return std::optional<fs::path>();
  try {
    const std::string ecrit = ecrire_fichier(*chemin, std::get<Json>(lu));
    if (approuve) approuver_contenu(*chemin, ecrit);
  } catch (const std::system_error& erreur) {
    return EchecConfig{std::string("écriture impossible : ") + erreur.what()};
  }
  return chemin;
}

}  // namespace

fs::path chemin_global() { return support::dossier_utilisateur() / "mcp.json"; }

std::optional<fs::path> chemin_workspace(const std::optional<std::string>& workspace) {
  if (!workspace || workspace->empty()) return std::nullopt;
  return filesystem::operations::resolve(*workspace) / ".velquin" / "mcp.json";
}

ConfigChargee charger_config(const std::optional<std::string>& workspace) {
  ConfigChargee chargee;
  const fs::path global = chemin_global();
  chargee.serveurs = serveurs_de(contenu_de(global), global, &chargee.avertissements);
  const auto chemin = chemin_workspace(workspace);
  if (!chemin || est_fichier_global(*chemin)) return chargee;
  // Judged and read from the same bytes, so that what starts is what was approved.
  const auto contenu = contenu_de(*chemin);
  const Json locaux = serveurs_de(contenu, *chemin, &chargee.avertissements);
  const bool approuve = locaux.empty() || contenu_approuve(*chemin, *contenu);
  for (const auto& [nom, entree] : locaux.items()) {
    chargee.serveurs[nom] = entree;
    if (!approuve && serveur_active(entree)) chargee.en_attente.push_back(nom);
  }
  chargee.fichier_workspace = *chemin;
  return chargee;
}

Json charger_serveurs(const std::optional<std::string>& workspace) {
  return charger_config(workspace).serveurs;
}

std::variant<WorkspaceApprouve, EchecConfig> approuver_workspace(
    const std::optional<std::string>& workspace) {
  const auto chemin = chemin_workspace(workspace);
  const auto contenu = chemin ? contenu_de(*chemin) : std::nullopt;
  if (!contenu) return EchecConfig{"Aucun fichier MCP dans ce workspace."};
  try {
    approuver_contenu(*chemin, *contenu);
  } catch (const std::system_error& erreur) {
    return EchecConfig{std::string("écriture impossible : ") + erreur.what()};
  }
  return WorkspaceApprouve{.chemin = *chemin, .serveurs = serveurs_de(contenu)};
}

std::variant<Json, EchecConfig> valider_entree(const Json& entree) {
  if (!entree.is_object()) return EchecConfig{"config serveur invalide"};
  Json copie = entree;
  const std::string url = champ_rogne(entree, "url");
  const std::string command = champ_rogne(entree, "command");
  const bool http = !url.empty();
  if (http) {
    copie["url"] = url;
    copie.erase("command");
    copie.erase("args");
  } else if (!command.empty()) {
    copie["command"] = command;
    const Json args = entree.value("args", Json());
    if (!args.is_null() && !args.is_array()) return EchecConfig{"args doit être une liste"};
    Json textes = Json::array();
    for (const auto& arg : args.is_array() ? args : Json::array()) textes.push_back(support::texte_de(arg));
    copie["args"] = std::move(textes);
  } else {
    return EchecConfig{"serveur MCP : fournir command (stdio) ou url (HTTP)"};
  }
  auto env = table_de_textes(entree, "env", "env doit être un objet");
  if (auto* echec = std::get_if<EchecConfig>(&env)) return *echec;
  copie["env"] = std::get<0>(env).value_or(Json::object());
  auto headers = table_de_textes(entree, "headers", "headers doit être un objet");
  if (auto* echec = std::get_if<EchecConfig>(&headers)) return *echec;
  if (auto& table = std::get<0>(headers)) {
    if (auto refus = entetes_refuses(*table)) return *refus;
    copie["headers"] = std::move(*table);
  } else if (http) {
    copie["headers"] = Json::object();
  } else {
    copie.erase("headers");
  }
  copie["enabled"] = serveur_active(entree);
  return copie;
}

std::variant<fs::path, EchecConfig> sauver_serveur(std::string_view nom, const Json& entree,
                                                   const std::optional<std::string>& workspace,
                                                   bool dans_workspace) {
  const std::string propre = support::rogner(nom);
  if (propre.empty()) return EchecConfig{"nom de serveur vide"};
  auto valide = valider_entree(entree);
  if (auto* echec = std::get_if<EchecConfig>(&valide)) return *echec;
  const auto resultat = modifier(workspace, dans_workspace, [&](Json& serveurs) -> Issue {
    serveurs[propre] = std::move(std::get<Json>(valide));
    return true;
  });
  if (const auto* echec = std::get_if<EchecConfig>(&resultat)) return *echec;
  return *std::get<std::optional<fs::path>>(resultat);
}

std::variant<std::optional<fs::path>, EchecConfig> retirer_serveur(
    std::string_view nom, const std::optional<std::string>& workspace, bool dans_workspace) {
  const std::string propre = support::rogner(nom);
  const auto resultat = modifier(workspace, dans_workspace,
                                 [&](Json& serveurs) -> Issue { return serveurs.erase(propre) > 0; });
  if (const auto* echec = std::get_if<EchecConfig>(&resultat)) return *echec;
  return std::get<std::optional<fs::path>>(resultat);
}

std::variant<fs::path, EchecConfig, ServeurInconnu> definir_enabled(
    std::string_view nom, bool enabled, const std::optional<std::string>& workspace, bool dans_workspace) {
  const std::string propre = support::rogner(nom);
  // A name only the workspace file holds is changed there: a copy in the global file would stay
  // hidden behind it, and the change would have no effect.
  const auto local = chemin_workspace(workspace);
  if (!dans_workspace && local && !lire_fichier(chemin_global()).contains(propre) &&
      lire_fichier(*local).contains(propre))
    dans_workspace = true;
  const auto resultat = modifier(workspace, dans_workspace, [&](Json& serveurs) -> Issue {
    Json entree;
    if (serveurs.contains(propre)) {
      entree = serveurs[propre];
    } else {
      const Json fusion = charger_serveurs(workspace);
      if (!fusion.contains(propre)) return ServeurInconnu{propre};
      entree = fusion[propre];
    }
    entree["enabled"] = enabled;
    auto valide = valider_entree(entree);
    if (auto* echec = std::get_if<EchecConfig>(&valide)) return *echec;
    serveurs[propre] = std::move(std::get<Json>(valide));
    return true;
  });
  if (const auto* echec = std::get_if<EchecConfig>(&resultat)) return *echec;
  if (const auto* inconnu = std::get_if<ServeurInconnu>(&resultat)) return *inconnu;
  return *std::get<std::optional<fs::path>>(resultat);
}

std::string champ_rogne(const Json& entree, const char* cle) {
  return support::rogner(support::texte_champ(entree, cle));
}

bool serveur_active(const Json& entree) {
  const auto enabled = entree.find("enabled");
  return enabled == entree.end() || support::vrai_json(*enabled);
}

std::string normaliser_nom(std::string_view texte) {
  const std::string propre = support::rogner(texte);
  std::string nom;
  for (const char c : propre) {
    const bool garde = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (garde) {
      nom += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else if (!nom.empty() && nom.back() != '_') {
      nom += '_';
    }
  }
  while (!nom.empty() && nom.back() == '_') nom.pop_back();
  if (nom.empty()) return "x";
  if (nom.front() >= '0' && nom.front() <= '9') return "x_" + nom;
  return nom;
}

}  // namespace velquin::mcp
