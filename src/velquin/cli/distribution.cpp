#include "velquin/cli/distribution.hpp"

#include <array>
#include <utility>

#include "velquin/cli/compte.hpp"
#include "velquin/environnement.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::cli {

namespace {

using Ligne = std::pair<const char*, const char*>;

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

template <std::size_t N>
std::string lignes(const std::array<Ligne, N>& table) {
  constexpr std::size_t largeur = 30;
  std::string texte;
  for (const auto& [usage, description] : table) {
    std::string ligne = std::string("  ") + usage;
    if (*description) {
      const std::size_t longueur = support::nb_caracteres(ligne);
      if (longueur < largeur + 2) ligne.append(largeur + 2 - longueur, ' ');
      ligne += description;
    }
    texte += ligne + "\n";
  }
  return texte;
}

}  // namespace

std::string texte_aide_commandes() { return "Velquin\n\n" + lignes(COMMANDES) + "\n" + lignes(OPTIONS); }

std::optional<int> essayer_commande(const std::vector<std::string>& arguments, std::ostream& sortie) {
  if (arguments.empty()) return std::nullopt;
  const std::string& premier = arguments.front();
  if (premier == "version" || premier == "-V" || premier == "--version") {
    sortie << "velquin " << version() << "\n";
    return 0;
  }
  if (premier == "help" || premier == "-h" || premier == "--help") {
    sortie << texte_aide_commandes();
    return 0;
  }
  if (premier == "login") return connexion(sortie);
  if (premier == "logout") return deconnecter(sortie);
  if (premier == "status") return statut(sortie);
  if (premier == "update") {
    // Claimed all the same, so that the word never reaches the model as a request.
    sortie << "velquin " << premier << " : commande pas encore disponible dans cette version.\n";
    return 1;
  }
  return std::nullopt;
}

}  // namespace velquin::cli
