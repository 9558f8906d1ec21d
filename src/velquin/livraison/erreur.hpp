/*
 * Defines the one exception type that the download, extraction, installation and packaging code
 * throws, with the fixed French texts it is built from. The type carries no code or cause, so a
 * caller can tell two failures apart only by their text.
 */
#pragma once
// The failure of every step of a release's download, check and installation, with its texts.

#include <stdexcept>
#include <string>

namespace velquin::livraison {

class LivraisonError : public std::runtime_error {
 public:
  // std::runtime_error keeps its own copy of the text.
  explicit LivraisonError(const char* message) : std::runtime_error(message) {}
};

inline constexpr char SYSTEME_NON_PRIS_EN_CHARGE[] = "Ce système n'est pas pris en charge.";
inline constexpr char ARCHITECTURE_NON_PRISE_EN_CHARGE[] = "Cette architecture n'est pas prise en charge.";
inline constexpr char ADRESSE_REFUSEE[] = "Adresse de téléchargement refusée.";
// Used for a redirect without a target, a target the address policy refuses, or one hop too many.
inline constexpr char REDIRECTION_REFUSEE[] = "Redirection refusée.";
inline constexpr char TROP_VOLUMINEUX[] = "Fichier trop volumineux.";
inline constexpr char TELECHARGEMENT_IMPOSSIBLE[] = "Téléchargement impossible.";
inline constexpr char MANIFESTE_ILLISIBLE[] = "Manifeste illisible.";
inline constexpr char AUCUNE_VERSION[] = "Aucune version publiée pour cette machine.";
inline constexpr char INTEGRITE_REFUSEE[] = "Intégrité refusée. Mise à jour annulée.";
// Shared by every refusal in extraction.cpp, from an unknown format to a wrong member size.
inline constexpr char ARCHIVE_REFUSEE[] = "Archive refusée.";
inline constexpr char REMPLACEMENT_IMPOSSIBLE[] = "Impossible de remplacer le programme.";
inline constexpr char CIBLE_INCONNUE[] = "Cible inconnue.";
// The release tooling's own failures, which no update ever shows.
inline constexpr char PROGRAMME_ILLISIBLE[] = "Programme à empaqueter illisible.";
inline constexpr char ARCHIVE_IMPOSSIBLE[] = "Impossible d'écrire l'archive.";

}  // namespace velquin::livraison
