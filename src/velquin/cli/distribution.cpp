/*
 * Runs the subcommand named by the first argument and hands its exit status back, or lets the
 * normal start continue. The help text is laid out from two tables of usage and description. An
 * update goes through resolving the release, comparing versions, downloading and applying, and a
 * LivraisonError raised at any of these steps ends in mettre_a_jour as a printed message and
 * status 1.
 */
#include "velquin/cli/distribution.hpp"

#include <array>
#include <filesystem>
#include <utility>

#include "velquin/cloud/compte.hpp"
#include "velquin/livraison/livraison.hpp"
#include "velquin/reglages/environnement.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli {

namespace {

using Ligne = std::pair<const char*, const char*>;

// The row count is part of the type: when adding or removing a row, change it too. A count that is
// too high leaves rows of null pointers, which lignes would read as text.
constexpr std::array<Ligne, 6> COMMANDES = {{
    {"velquin", "session interactive"},
    {"velquin login", "connexion dans le navigateur"},
    {"velquin logout", "fermer la session"},
    {"velquin status", "compte et version"},
    {"velquin update", "mettre à jour l'exécutable"},
    {"velquin --version", "afficher la version"},
}};

constexpr std::array<Ligne, 12> OPTIONS = {{
    {"velquin [requête]", "une seule demande"},
    {"velquin -w DOSSIER", "choisir le projet"},
    {"velquin --model NOM", "choisir le modèle"},
    {"velquin --host URL", "Ollama local"},
    {"velquin --plain", "sans couleurs"},
    {"velquin --read-only", "lecture seule (pas d'écriture ni run)"},
    {"velquin --sandbox", "forcer le sandbox"},
    {"velquin --no-sandbox", "désactiver le sandbox"},
    {"velquin --sandbox-backend auto|docker|podman|bwrap|macos", ""},
    {"velquin --sandbox-no-net", "couper le réseau dans le sandbox"},
    {"velquin --yes / -y", "run mode auto (sans confirmation)"},
    {"velquin --run-mode smart", "mode ask|auto|smart (défaut: smart)"},
}};

// Descriptions start at column 32, two blanks of indent plus 30 for the usage: "  velquin login"
// has 15 characters and gets 17 blanks. A usage that has a description should stay under 30
// characters to keep a gap before it.
template <std::size_t N>
std::string lignes(const std::array<Ligne, N>& table) {
  constexpr std::size_t largeur = 30;
  std::string texte;
  for (const auto& [usage, description] : table) {
    std::string ligne = std::string("  ") + usage;
    // A row without description ends right after its usage, with no trailing blanks.
    if (*description) {
      // Counted in characters, not bytes, or the accent in "requête" would shift its description
      // by one column.
      const std::size_t longueur = support::nb_caracteres(ligne);
      // The test also protects the unsigned subtraction, which would wrap for a longer usage.
      if (longueur < largeur + 2) ligne.append(largeur + 2 - longueur, ' ');
      ligne += description;
    }
    texte += ligne + "\n";
  }
  return texte;
}

// The installer of the self-contained executable, for an installation that cannot replace itself.
void annoncer_installeur(std::ostream& sortie) {
  sortie << "Cette installation n'est pas l'exécutable autonome : mettez-la à jour avec l'outil qui l'a "
            "installée.\n"
         << "Pour l'exécutable autonome :\n"
         << "  curl -fsSL " << livraison::SITE_WEB << "/install.sh | sh\n";
}

// On Linux this link leads to the file of the running process, whatever name or path it was
// started by. The failure becomes a LivraisonError so that mettre_a_jour reports it like the other
// update failures.
std::filesystem::path programme_courant() {
  std::error_code erreur;
  std::filesystem::path chemin = std::filesystem::read_symlink("/proc/self/exe", erreur);
  if (erreur) throw livraison::LivraisonError(livraison::REMPLACEMENT_IMPOSSIBLE);
  return chemin;
}

// Everything that can fail with a LivraisonError, in the order of the update.
void installer_derniere_version(std::ostream& sortie) {
  const livraison::Resolution resolution = livraison::resoudre(livraison::cible());
  const std::string publiee = livraison::version_manifeste(resolution.manifeste);
  const std::string propre = reglages::version();
  // An empty published version cannot be compared, so the download goes ahead instead of
  // announcing that the program is up to date.
  if (!publiee.empty() && !livraison::plus_recente(publiee, propre)) {
    sortie << "✓ Déjà à jour (" << propre << ")\n";
    return;
  }
  // Flushed so that the message is out before the download blocks.
  sortie << (publiee.empty() ? std::string("Téléchargement de la mise à jour…")
                             : "Téléchargement de " + publiee + "…")
         << "\n"
         << std::flush;
  // The archive is held whole in memory. Its URL and its digest come from the same asset entry, so
  // the digest handed to appliquer belongs to this download.
  const std::string archive =
      livraison::telecharger(resolution.asset.at("url").get<std::string>(), livraison::LIMITE_ARCHIVE);
  livraison::appliquer(archive, resolution.asset.at("sha256").get<std::string>(), programme_courant());
  sortie << "✓ Mise à jour installée. Relancez velquin.\n";
}

}  // namespace

int mettre_a_jour(std::ostream& sortie, Installation installation) {
  // Showing the instructions counts as success: nothing was attempted, so the status is 0.
  if (installation != Installation::autonome) {
    annoncer_installeur(sortie);
    return 0;
  }
  try {
    installer_derniere_version(sortie);
    return 0;
  } catch (const livraison::LivraisonError& erreur) {
    sortie << erreur.what() << "\n";
    return 1;
  }
}

std::string texte_aide_commandes() { return "Velquin\n\n" + lignes(COMMANDES) + "\n" + lignes(OPTIONS); }

// Compares the whole first argument and ignores the others: `velquin update docs` starts an
// update, while the quoted request "update docs" matches nothing and goes on. A status of 0 is
// still a present value, so the caller must test whether there is a result, not whether it is
// zero.
std::optional<int> essayer_commande(const std::vector<std::string>& arguments, std::ostream& sortie,
                                    Installation installation) {
  if (arguments.empty()) return std::nullopt;
  const std::string& premier = arguments.front();
  if (premier == "version" || premier == "-V" || premier == "--version") {
    sortie << "velquin " << reglages::version() << "\n";
    return 0;
  }
  if (premier == "help" || premier == "-h" || premier == "--help") {
    sortie << texte_aide_commandes();
    return 0;
  }
  if (premier == "login") return cloud::connexion(sortie);
  if (premier == "logout") return cloud::deconnecter(sortie);
  if (premier == "status") return cloud::statut(sortie);
  if (premier == "update") return mettre_a_jour(sortie, installation);
  return std::nullopt;
}

}  // namespace velquin::cli
