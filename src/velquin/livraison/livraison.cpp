/*
 * Finds which release suits a machine, applies a downloaded one, and builds the manifest that
 * describes a release. resoudre reads the website's manifest, takes a repository name from the
 * environment or from that manifest, and prefers the repository's own release manifest when it has
 * a usable asset for the target. The archive itself is downloaded by the caller, who passes its
 * bytes and the expected digest to appliquer. Manifest fields are read leniently: an unusable
 * asset counts as absent, so the next source gets its turn.
 */
#include "velquin/livraison/livraison.hpp"

#include <sys/utsname.h>

#include <cstdlib>
#include <vector>

#include "velquin/support/json.hpp"
#include "velquin/support/politique_adresse.hpp"
#include "velquin/support/regex.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::livraison {

namespace {

std::string systeme_de(const std::string& nom) {
  if (nom == "darwin") return "darwin";
  // A prefix test, so that "windows", "windows_nt" and "win32" all give the same target. Callers
  // must pass the name in lower case.
  if (nom.starts_with("win")) return "windows";
  if (nom == "linux") return "linux";
  throw LivraisonError(SYSTEME_NON_PRIS_EN_CHARGE);
}

std::string architecture_de(const std::string& nom) {
  if (nom == "arm64" || nom == "aarch64") return "arm64";
  if (nom == "x64" || nom == "amd64" || nom == "x86_64") return "x64";
  throw LivraisonError(ARCHITECTURE_NON_PRISE_EN_CHARGE);
}

std::string variable(const char* nom) {
  const char* valeur = std::getenv(nom);
  return valeur == nullptr ? std::string() : std::string(valeur);
}

std::string sans_v(std::string_view texte) {
  std::string version = support::rogner(texte);
  // Removes every leading "v": "v1.2" gives "1.2". For a text made only of "v", the search returns
  // npos and erase empties the string.
  version.erase(0, version.find_first_not_of('v'));
  return version;
}

// Each part's leading digits as a number, 0 when it has none; an empty version is (0).
std::vector<unsigned long long> nombres(std::string_view texte) {
  const std::string version = sans_v(texte);
  if (version.empty()) return {0};
  std::vector<unsigned long long> liste;
  // "v1.10.0-rc1" gives {1, 10, 0}: reading a part stops at its first non-digit, so the suffix has
  // no weight. The <= lets a trailing dot add a last empty part, which counts as 0.
  for (std::size_t debut = 0; debut <= version.size();) {
    const std::size_t fin = std::min(version.find('.', debut), version.size());
    unsigned long long nombre = 0;
    for (std::size_t i = debut; i < fin && version[i] >= '0' && version[i] <= '9'; ++i) {
      nombre = nombre * 10 + static_cast<unsigned>(version[i] - '0');
    }
    liste.push_back(nombre);
    debut = fin + 1;
  }
  return liste;
}

// A string is returned without its JSON quotes and null as empty; anything else becomes its JSON
// text, so a version written as the number 2 reads as "2".
std::string texte_de(const Manifeste& valeur) {
  if (valeur.is_string()) return valeur.get<std::string>();
  if (valeur.is_null()) return {};
  return valeur.dump();
}

using support::champ_objet;

std::string url_release(std::string_view depot, std::string_view chemin) {
  return "https://" + hote_github() + "/" + std::string(depot) + std::string(chemin);
}

// The repository named by VELQUIN_GITHUB_REPO, else by the site manifest.
std::string depot_depuis(const Manifeste& site) {
  // An environment value that is not in owner/name form comes back empty and falls through to the
  // manifest without an error.
  if (std::string depot = depot_valide(variable("VELQUIN_GITHUB_REPO")); !depot.empty()) return depot;
  const Manifeste* cli = champ_objet(site, "cli");
  const Manifeste* depot = cli == nullptr ? nullptr : champ_objet(*cli, "github_repo");
  return depot == nullptr ? std::string() : depot_valide(texte_de(*depot));
}

}  // namespace

std::string cible(std::optional<std::string> systeme, std::optional<std::string> machine) {
  if (!systeme || !machine) {
    // Zero-initialised, so if uname fails the names are empty and systeme_de or architecture_de
    // throws its usual error.
    struct utsname noms {};
    ::uname(&noms);
    if (!systeme) systeme = noms.sysname;
    if (!machine) machine = noms.machine;
  }
  return systeme_de(support::minuscules(*systeme)) + "-" + architecture_de(support::minuscules(*machine));
}

std::string url_manifeste() {
  // A variable that is set but blank gives an empty address, not the default; hote_github, by
  // contrast, falls back to its default when blank.
  if (const char* valeur = std::getenv("VELQUIN_MANIFEST_URL")) return support::rogner(valeur);
  return std::string(SITE_WEB) + "/downloads/latest.json";
}

std::string hote_github() {
  std::string hote = support::rogner(variable("VELQUIN_GITHUB_HOST"));
  return hote.empty() ? std::string(HOTE_GITHUB) : hote;
}

std::string depot_valide(std::string_view texte) {
  static const support::Regex motif(MOTIF_DEPOT);
  std::string depot = support::rogner(texte);
  return motif.trouve(depot) ? depot : std::string();
}

bool asset_utilisable(const Manifeste& valeur) {
  const Manifeste* url = champ_objet(valeur, "url");
  const Manifeste* empreinte = champ_objet(valeur, "sha256");
  if (url == nullptr || empreinte == nullptr) return false;
  // Only the form of the digest is checked here; appliquer compares it with the archive's bytes.
  return support::adresse_https(texte_de(*url)) && empreinte_normalisee(texte_de(*empreinte)).has_value();
}

std::optional<Manifeste> choisir(const Manifeste& manifeste, std::string_view cible) {
  const Manifeste* cli = champ_objet(manifeste, "cli");
  const Manifeste* assets = cli == nullptr ? nullptr : champ_objet(*cli, "assets");
  const Manifeste* asset = assets == nullptr ? nullptr : champ_objet(*assets, cible);
  if (asset == nullptr || !asset_utilisable(*asset)) return std::nullopt;
  // Returned as a copy, which lets resoudre move the whole manifest away without harming the
  // asset.
  return *asset;
}

std::string version_manifeste(const Manifeste& manifeste) {
  const Manifeste* cli = champ_objet(manifeste, "cli");
  const Manifeste* version = cli != nullptr && cli->is_object() ? champ_objet(*cli, "version") : nullptr;
  // A missing or blank cli version falls back to the manifest's top-level one.
  if (version == nullptr || support::rogner(texte_de(*version)).empty())
    version = champ_objet(manifeste, "version");
  return version == nullptr ? std::string() : sans_v(texte_de(*version));
}

bool plus_recente(std::string_view publiee, std::string_view propre) {
  // Vectors compare element by element as numbers, so 1.10 is newer than 1.9, which a text
  // comparison would get wrong. Equal lists are not newer, and a list that merely extends the
  // other is greater.
  return nombres(publiee) > nombres(propre);
}

Resolution resoudre(std::string_view cible) {
  Manifeste site = Manifeste::object();
  std::optional<LivraisonError> echec;
  try {
    site = telecharger_json(url_manifeste());
  } catch (const LivraisonError& erreur) {
    // Kept instead of thrown: site stays an empty object, and VELQUIN_GITHUB_REPO may still name a
    // repository that answers.
    echec = erreur;
  }
  if (const std::string depot = depot_depuis(site); !depot.empty()) {
    try {
      Manifeste release = telecharger_json(url_release(depot, "/releases/latest/download/latest.json"));
      if (auto asset = choisir(release, cible)) return {std::move(release), std::move(*asset)};
    } catch (const LivraisonError& erreur) {
      // Replaces any failure from the website, so the latest one is reported.
      echec = erreur;
    }
  }
  if (auto asset = choisir(site, cible)) return {std::move(site), std::move(*asset)};
  // A download failure is reported only when no site manifest was obtained. If one was read but
  // lacks the target, the user is told that no version exists for this machine, even if the
  // repository's download failed.
  if (echec && site.empty()) throw *echec;
  throw LivraisonError(AUCUNE_VERSION);
}

void appliquer(const std::string& archive, std::string_view empreinte,
               const std::filesystem::path& destination) {
  if (!empreinte_ok(archive, empreinte)) throw LivraisonError(INTEGRITE_REFUSEE);
  // Extraction finishes in memory before installer_binaire is entered, so a refused archive leaves
  // the disk untouched.
  installer_binaire(extraire_binaire(archive), destination);
}

Manifeste assembler_manifeste(std::string_view version, const std::map<std::string, Paquet>& assets,
                              std::string_view depot, const std::optional<Manifeste>& precedent) {
  // Starts from a copy of the previous manifest, which keeps top-level fields this function does
  // not know.
  Manifeste manifeste = precedent && precedent->is_object() ? *precedent : Manifeste::object();
  const Manifeste* nom = champ_objet(manifeste, "name");
  if (nom == nullptr || texte_de(*nom).empty()) manifeste["name"] = "velquin";
  manifeste["version"] = version;
  std::string depot_retenu = depot_valide(depot);
  Manifeste nouveaux = Manifeste::object();
  // Walking CIBLES gives the assets a fixed order, since ordered_json keeps insertion order, and
  // leaves out packages filed under an unknown target.
  for (const std::string_view c : CIBLES) {
    const auto paquet = assets.find(std::string(c));
    if (paquet == assets.end()) continue;
    // The "v" is added here, so version must come without one: 1.4.0 gives
    // /releases/download/v1.4.0/ and then the file name.
    const std::string chemin = "/releases/download/v" + std::string(version) + "/" + paquet->second.name;
    nouveaux[std::string(c)] = {{"url", depot_retenu.empty() ? "" : url_release(depot_retenu, chemin)},
                                {"sha256", paquet->second.sha256},
                                {"name", paquet->second.name}};
  }
  // These pointers are taken after name and version are written: ordered_json stores its members
  // in a vector, so an insertion may move them.
  const Manifeste* ancien_cli = champ_objet(manifeste, "cli");
  const Manifeste* anciens = ancien_cli == nullptr ? nullptr : champ_objet(*ancien_cli, "assets");
  // The previous assets survive only when nothing was packaged this time; a single new package
  // replaces the whole set. The previous repository is kept with them if no valid one was given.
  if (nouveaux.empty() && anciens != nullptr && anciens->is_object() && !anciens->empty()) {
    nouveaux = *anciens;
    const Manifeste* ancien_depot = champ_objet(*ancien_cli, "github_repo");
    if (depot_retenu.empty() && ancien_depot != nullptr) depot_retenu = depot_valide(texte_de(*ancien_depot));
  }
  // Replaces the whole cli object, so other fields of the previous one are dropped. What is still
  // needed from it was copied above.
  manifeste["cli"] = {{"command", "velquin"},
                      {"version", version},
                      {"github_repo", depot_retenu},
                      {"assets", std::move(nouveaux)}};
  return manifeste;
}

}  // namespace velquin::livraison
