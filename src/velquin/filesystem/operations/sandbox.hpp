#pragma once
// Confines one shell command line: it may write only in the workspace and temporary folders, sees
// the system read-only, has a home folder of its own and can be cut off from the network. It runs
// without any capability, even when velquin runs as root, and the files of the workspace that git,
// velquin or other programs trust later (.env*, .git/config, .git/hooks, .velquin) are read-only
// there, for bubblewrap and the container engines. Four
// backends: bubblewrap, the macOS sandbox, Docker and Podman. Availability is looked up afresh at
// every call, so a program installed while the agent runs is used at the next command. No shared
// state: preparations may be made from several threads at once.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velquin/filesystem/operations/commande.hpp"

namespace velquin::filesystem::operations {

inline constexpr std::string_view HOME_SANDBOX = "/tmp/vq-home";
inline constexpr std::string_view HOME_SANDBOX_MACOS = ".vq-sandbox-home";
inline constexpr std::string_view IMAGE_PAR_DEFAUT = "python:3.12-slim";

bool bwrap_disponible();
bool docker_disponible();
bool podman_disponible();
bool macos_sandbox_disponible();
// In the order docker, podman, bwrap, macos.
std::vector<std::string> backends_disponibles();
bool sandbox_disponible();
// The preference (else VELQUIN_SANDBOX_BACKEND, else "auto"): a named backend when it is available,
// the first available in the order bwrap, macos, docker, podman for "auto" or an unknown word.
std::optional<std::string> choisir_backend(const std::optional<std::string>& preference = std::nullopt);

// The confined form of the line for the backend chosen by choisir_backend. Throws
// std::invalid_argument ("commande vide", "workspace invalide: …"), ErreurIntrouvable when the
// backend's program is missing, std::system_error when the macOS profile cannot be written.
Preparation preparer(std::string_view commande, const std::filesystem::path& workspace, bool network,
                     const std::string& backend);

namespace detail {

// The system paths bubblewrap shows read-only, those that exist, in a fixed order.
std::vector<std::string> montages_systeme_ro();

struct Montage {
  // `masque`: an empty read-only folder in place of the real one.
  enum class Acces { ecriture, lecture_seule, masque };
  std::string chemin;
  Acces acces;
};
// The workspace's paths mounted over its own mount, a folder before what it holds: the protected
// ones that exist without a link on their way, read-only (the user's ~/.velquin, which holds the
// cloud token, hidden); the folders leading to them, writable, so that they cannot be moved aside;
// the scratch area, writable inside a read-only .velquin.
std::vector<Montage> montages_proteges(const std::filesystem::path& racine);

Preparation preparer_conteneur(const std::string& ligne, const std::filesystem::path& racine, bool network,
                               const std::string& moteur);

Preparation preparer_macos(const std::string& ligne, const std::filesystem::path& racine, bool network);

// preparer_macos without its availability test, so that the profile and the vector can be checked
// on any system.
Preparation preparation_macos(const std::string& ligne, const std::filesystem::path& racine, bool network);

std::string profil_macos(const std::filesystem::path& racine, bool network);

}  // namespace detail

}  // namespace velquin::filesystem::operations
