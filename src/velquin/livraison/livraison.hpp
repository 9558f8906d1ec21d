#pragma once
// Releases of the self-contained executable: finding the newest one from the published manifest,
// checking and installing it over the running program, and, for the release tooling, packaging the
// program and assembling the manifest. The downloads and the archives live in livraison/, declared
// here as well so that callers include this one header.
//
// Every foreseen failure is a LivraisonError whose message is shown to the user as it is: it never
// holds a secret nor anything downloaded.

#include <cstddef>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "velquin/livraison/empreinte.hpp"
#include "velquin/livraison/erreur.hpp"
#include "velquin/livraison/extraction.hpp"
#include "velquin/livraison/installation.hpp"
#include "velquin/livraison/paquet.hpp"
#include "velquin/livraison/telechargement.hpp"

namespace velquin::livraison {

// Owner and repository name, one "/" between them, matched on the whole text.
inline constexpr std::string_view MOTIF_DEPOT = R"(^[A-Za-z0-9_.-]+/[A-Za-z0-9_.-]+\z)";
// The maker's website, which publishes /downloads/latest.json.
inline constexpr std::string_view SITE_WEB = "https://velquin.dev";
// The host of the release addresses, "github.com" unless VELQUIN_GITHUB_HOST names another one
// (with its port, if any): the tests point it at a local server. Always reached over HTTPS.
inline constexpr std::string_view HOTE_GITHUB = "github.com";

using Manifeste = nlohmann::ordered_json;

// The target name for a system and a machine (the running ones when not given): linux-x64...
std::string cible(std::optional<std::string> systeme = std::nullopt,
                  std::optional<std::string> machine = std::nullopt);

// VELQUIN_MANIFEST_URL trimmed when set, else the website's /downloads/latest.json.
std::string url_manifeste();
std::string hote_github();

// The trimmed text when it names a repository as owner/name, else empty.
std::string depot_valide(std::string_view texte);

bool asset_utilisable(const Manifeste& valeur);
// The usable asset of the target in the manifest, if any.
std::optional<Manifeste> choisir(const Manifeste& manifeste, std::string_view cible);

std::string version_manifeste(const Manifeste& manifeste);
// Whether `publiee` is a newer version than `propre`, comparing the leading numbers of their parts.
bool plus_recente(std::string_view publiee, std::string_view propre);

struct Resolution {
  Manifeste manifeste;
  Manifeste asset;
};
// The manifest and asset to install for the target: the GitHub release of the repository when it
// has one for the target, else the website's manifest.
Resolution resoudre(std::string_view cible);

// Checks the digest before anything else, then takes the program file out of the archive and
// installs it at `destination`. A refused digest writes nothing.
void appliquer(const std::string& archive, std::string_view empreinte,
               const std::filesystem::path& destination);

// The manifest of a release: `precedent` (or a new one) with `version` and the assets of the targets
// packaged for it, whose addresses name the repository's release on the GitHub host.
Manifeste assembler_manifeste(std::string_view version, const std::map<std::string, Paquet>& assets,
                              std::string_view depot, const std::optional<Manifeste>& precedent);

}  // namespace velquin::livraison
