#include "velquin/filesystem/operations/sandbox.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <system_error>

#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/filesystem/operations/scratch.hpp"
#include "velquin/support/processus.hpp"
#include "velquin/support/texte_unicode.hpp"

extern char** environ;

namespace velquin::filesystem::operations {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 10> SYSTEME_RO = {"/usr",
                                                         "/bin",
                                                         "/sbin",
                                                         "/lib",
                                                         "/lib64",
                                                         "/lib32",
                                                         "/etc/alternatives",
                                                         "/etc/ld.so.cache",
                                                         "/etc/ld.so.conf",
                                                         "/etc/ld.so.conf.d"};
constexpr std::array<std::string_view, 6> CONFIGURATION_RO = {"/etc/resolv.conf",     "/etc/hosts",
                                                              "/etc/nsswitch.conf",   "/etc/ssl",
                                                              "/etc/ca-certificates", "/etc/localtime"};
// Mounted read-only over the workspace when they exist: files that git, velquin or other programs
// read or run later, outside any sandbox (with every ".env*" file at the workspace's root and the
// user's own velquin folder when the workspace holds it).
constexpr std::array<std::string_view, 3> CHEMINS_PROTEGES_SANDBOX = {".git/config", ".git/hooks",
                                                                      ".velquin"};
// Scanned in this order when the preference leaves the choice open.
constexpr std::array<std::string_view, 4> ORDRE_AUTOMATIQUE = {"bwrap", "macos", "docker", "podman"};

bool existe(std::string_view chemin) {
  std::error_code erreur;
  return fs::exists(fs::path(chemin), erreur);
}

// The program's own value, or the default when it is unset or empty.
std::string variable_ou(const char* nom, std::string_view defaut) {
  const char* valeur = std::getenv(nom);
  return valeur && *valeur ? std::string(valeur) : std::string(defaut);
}

std::string chemin_ou(std::string_view programme, std::string_view defaut) {
  const auto trouve = support::chercher_programme(programme);
  return trouve ? trouve->string() : std::string(defaut);
}

bool disponible(std::string_view backend) {
  if (backend == "bwrap") return bwrap_disponible();
  if (backend == "macos") return macos_sandbox_disponible();
  if (backend == "docker") return docker_disponible();
  if (backend == "podman") return podman_disponible();
  return false;
}

void ajouter(std::vector<std::string>& args, std::initializer_list<std::string_view> mots) {
  for (const auto mot : mots) args.emplace_back(mot);
}

fs::path racine_valide(const fs::path& workspace) {
  fs::path racine = resoudre_absolu(workspace);
  std::error_code erreur;
  if (!fs::is_directory(racine, erreur))
    throw std::invalid_argument("workspace invalide: " + racine.string());
  return racine;
}

// A new file in the system's temporary folder, named with `prefixe`, a unique part and `suffixe`.
fs::path fichier_temporaire(std::string_view prefixe, std::string_view suffixe, const std::string& contenu) {
  std::string modele = (fs::temp_directory_path() / prefixe).string() + "XXXXXX" + std::string(suffixe);
  const int fd = mkstemps(modele.data(), static_cast<int>(suffixe.size()));
  if (fd < 0) throw std::system_error(errno, std::generic_category(), modele);
  const bool ecrit = ::write(fd, contenu.data(), contenu.size()) == static_cast<ssize_t>(contenu.size());
  const int erreur = errno;
  ::close(fd);
  if (!ecrit) {
    ::unlink(modele.c_str());
    throw std::system_error(erreur, std::generic_category(), modele);
  }
  return modele;
}

std::map<std::string, std::string> environnement_du_programme() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view variable = *e;
    const auto egal = variable.find('=');
    if (egal != std::string_view::npos) env.emplace(variable.substr(0, egal), variable.substr(egal + 1));
  }
  return env;
}

// VELQUIN_SANDBOX_IMAGE trimmed, or the default image.
std::string image_conteneur() {
  const char* brute = std::getenv("VELQUIN_SANDBOX_IMAGE");
  const std::string image = brute ? support::rogner(brute) : "";
  return image.empty() ? std::string(IMAGE_PAR_DEFAUT) : image;
}

// Whether `relatif` exists below `racine` with none of its components a link. bubblewrap and the
// container engines follow links: a link a command planted under a protected name would otherwise
// have a file from elsewhere on the machine mounted into the sandbox.
bool atteint_sans_lien(const fs::path& racine, const fs::path& relatif) {
  fs::path courant = racine;
  for (const auto& composant : relatif) {
    courant /= composant;
    std::error_code erreur;
    const auto etat = fs::symlink_status(courant, erreur);
    if (erreur || !fs::exists(etat) || fs::is_symlink(etat)) return false;
  }
  return true;
}

using Acces = detail::Montage::Acces;

// The protected paths that may exist, relative to the workspace, and how the sandbox shows them.
std::vector<std::pair<fs::path, Acces>> candidats_proteges(const fs::path& racine) {
  std::vector<std::pair<fs::path, Acces>> candidats;
  for (const auto chemin : CHEMINS_PROTEGES_SANDBOX) candidats.emplace_back(chemin, Acces::lecture_seule);
  std::error_code erreur;
  for (fs::directory_iterator entree(racine, erreur), fin; !erreur && entree != fin;
       entree.increment(erreur)) {
    if (entree->path().filename().string().starts_with(".env"))
      candidats.emplace_back(entree->path().filename(), Acces::lecture_seule);
  }
  // A ".git" file names the repository git uses: rewritten, it would lead git to hooks of the command's.
  if (fs::is_regular_file(fs::symlink_status(racine / ".git", erreur)))
    candidats.emplace_back(".git", Acces::lecture_seule);
  // The user's own folder, from a home resolved as the workspace was, so that the two compare. It
  // holds the cloud token and the approvals: hidden rather than only read-only.
  const fs::path home = expanduser("~");
  if (!home.is_absolute()) return candidats;
  const fs::path utilisateur = resoudre_absolu(home) / ".velquin";
  if (est_dans(utilisateur, racine) && utilisateur != racine)
    candidats.emplace_back(utilisateur.lexically_relative(racine), Acces::masque);
  return candidats;
}

}  // namespace

std::vector<detail::Montage> detail::montages_proteges(const fs::path& racine) {
  // Ordered by path, a folder comes before what it holds, as the mounts must.
  std::map<fs::path, Acces> montages;
  for (const auto& [relatif, acces] : candidats_proteges(racine)) {
    if (!atteint_sans_lien(racine, relatif)) continue;
    montages[relatif] = acces;
    // A folder moved aside would take the protected path with it and leave room for a new one: a
    // mount of its own, writable, pins each folder on the way.
    for (fs::path parent = relatif.parent_path(); !parent.empty(); parent = parent.parent_path())
      montages.emplace(parent, Acces::ecriture);
  }
  // The scratch area is where the model's throw-away extractions go.
  if (const fs::path scratch = SCRATCH_RELATIF;
      montages.contains(scratch.parent_path()) && atteint_sans_lien(racine, scratch))
    montages.emplace(scratch, Acces::ecriture);
  std::vector<Montage> resultat;
  for (const auto& [relatif, acces] : montages) resultat.push_back({(racine / relatif).string(), acces});
  return resultat;
}

namespace {

Preparation preparer_bwrap(const std::string& ligne, const fs::path& racine, bool network) {
  if (!bwrap_disponible()) throw ErreurIntrouvable("bwrap introuvable (paquet bubblewrap)");
  const std::string shell = existe("/bin/sh") ? "/bin/sh" : chemin_ou("sh", "/bin/sh");
  std::vector<std::string> args;
  // Run as root, bubblewrap would leave the command every capability (open_by_handle_at alone reaches
  // any file of the machine); a session of its own keeps it from pushing keys into the terminal.
  ajouter(args, {"bwrap",
                 "--die-with-parent",
                 "--new-session",
                 "--cap-drop",
                 "ALL",
                 "--unshare-pid",
                 "--unshare-ipc",
                 "--unshare-uts",
                 "--proc",
                 "/proc",
                 "--dev",
                 "/dev",
                 "--tmpfs",
                 "/tmp",
                 "--dir",
                 HOME_SANDBOX,
                 "--dir",
                 "/var",
                 "--dir",
                 "/run",
                 "--clearenv",
                 "--setenv",
                 "HOME",
                 HOME_SANDBOX,
                 "--setenv",
                 "TMPDIR",
                 "/tmp",
                 "--setenv",
                 "PATH",
                 variable_ou("PATH", "/usr/local/bin:/usr/bin:/bin"),
                 "--setenv",
                 "LANG",
                 variable_ou("LANG", "C.UTF-8"),
                 "--setenv",
                 "TERM",
                 variable_ou("TERM", "xterm")});
  if (!network) ajouter(args, {"--unshare-net"});
  for (const auto& chemin : detail::montages_systeme_ro()) ajouter(args, {"--ro-bind", chemin, chemin});
  for (const auto chemin : CONFIGURATION_RO) {
    if (existe(chemin)) ajouter(args, {"--ro-bind", chemin, chemin});
  }
  const std::string r = racine.string();
  ajouter(args, {"--bind", r, r});
  // A hidden folder becomes read-only only once the mounts inside it (the scratch area) are made.
  std::vector<std::string> masques;
  for (const auto& [chemin, acces] : detail::montages_proteges(racine)) {
    if (acces == Acces::masque) {
      ajouter(args, {"--tmpfs", chemin});
      masques.push_back(chemin);
    } else {
      ajouter(args, {acces == Acces::lecture_seule ? "--ro-bind" : "--bind", chemin, chemin});
    }
  }
  for (const auto& chemin : masques) ajouter(args, {"--remount-ro", chemin});
  ajouter(args, {"--chdir", r, "--", shell, "-c", ligne});
  return {std::move(args), false, "bwrap", std::nullopt, std::nullopt, {}};
}

}  // namespace

bool bwrap_disponible() { return support::chercher_programme("bwrap").has_value(); }
bool docker_disponible() { return support::chercher_programme("docker").has_value(); }
bool podman_disponible() { return support::chercher_programme("podman").has_value(); }

bool macos_sandbox_disponible() {
#ifdef __APPLE__
  return support::chercher_programme("sandbox-exec").has_value();
#else
  return false;
#endif
}

std::vector<std::string> backends_disponibles() {
  std::vector<std::string> backends;
  for (const auto backend : {"docker", "podman", "bwrap", "macos"}) {
    if (disponible(backend)) backends.emplace_back(backend);
  }
  return backends;
}

bool sandbox_disponible() { return !backends_disponibles().empty(); }

std::optional<std::string> choisir_backend(const std::optional<std::string>& preference) {
  std::string choix = preference.value_or("");
  if (choix.empty()) choix = variable_ou("VELQUIN_SANDBOX_BACKEND", "auto");
  choix = support::minuscules(support::rogner(choix));
  if (!sandbox_disponible()) return std::nullopt;
  for (const auto backend : ORDRE_AUTOMATIQUE) {
    if (choix == backend) return disponible(backend) ? std::optional<std::string>(choix) : std::nullopt;
  }
  for (const auto backend : ORDRE_AUTOMATIQUE) {
    if (disponible(backend)) return std::string(backend);
  }
  return std::nullopt;
}

Preparation preparer(std::string_view commande, const fs::path& workspace, bool network,
                     const std::string& backend) {
  const std::string ligne = support::rogner(commande);
  if (ligne.empty()) throw std::invalid_argument("commande vide");
  const fs::path racine = racine_valide(workspace);
  if (backend == "docker" || backend == "podman")
    return detail::preparer_conteneur(ligne, racine, network, backend);
  if (backend == "bwrap") return preparer_bwrap(ligne, racine, network);
  if (backend == "macos") return detail::preparer_macos(ligne, racine, network);
  throw std::invalid_argument("sandbox inconnu: " + backend);
}

std::vector<std::string> detail::montages_systeme_ro() {
  std::vector<std::string> chemins;
  for (const auto chemin : SYSTEME_RO) {
    if (existe(chemin)) chemins.emplace_back(chemin);
  }
  return chemins;
}

Preparation detail::preparer_conteneur(const std::string& ligne, const fs::path& racine, bool network,
                                       const std::string& moteur) {
  const auto programme = support::chercher_programme(moteur);
  if (!programme) throw ErreurIntrouvable(moteur + " introuvable");
  const std::string r = racine.string();
  std::vector<std::string> args{programme->string()};
  ajouter(args, {"run", "--rm", "-i", "--workdir", r, "-v", r + ":" + r + ":rw"});
  for (const auto& [chemin, acces] : detail::montages_proteges(racine)) {
    if (acces == Acces::masque)
      ajouter(args, {"--tmpfs", chemin});  // writable, or the engine could not mount the scratch area in it
    else
      ajouter(args, {"-v", chemin + ":" + chemin + (acces == Acces::lecture_seule ? ":ro" : ":rw")});
  }
  ajouter(args, {"--read-only", "--tmpfs", "/tmp:exec", "--tmpfs", "/var/tmp:exec", "-e",
                 "HOME=" + std::string(HOME_SANDBOX), "-e", "TMPDIR=/tmp", "-e",
                 "PATH=" + variable_ou("PATH", "/usr/local/bin:/usr/bin:/bin"), "-e",
                 "LANG=" + variable_ou("LANG", "C.UTF-8"), "--cap-drop", "ALL", "--security-opt",
                 "no-new-privileges"});
  if (!network) ajouter(args, {"--network", "none"});
  ajouter(args, {"--user", std::to_string(::getuid()) + ":" + std::to_string(::getgid())});
  ajouter(args, {image_conteneur(), "sh", "-c", ligne});
  return {std::move(args), false, moteur, std::nullopt, std::nullopt, {}};
}

Preparation detail::preparer_macos(const std::string& ligne, const fs::path& racine, bool network) {
  if (!macos_sandbox_disponible()) throw ErreurIntrouvable("sandbox-exec indisponible (macOS requis)");
  return detail::preparation_macos(ligne, racine, network);
}

Preparation detail::preparation_macos(const std::string& ligne, const fs::path& racine, bool network) {
  const fs::path profil = fichier_temporaire("vq-seatbelt-", ".sb", detail::profil_macos(racine, network));
  const fs::path maison = racine / HOME_SANDBOX_MACOS;
  try {
    fs::create_directories(maison);
  } catch (...) {
    std::error_code ignoree;
    fs::remove(profil, ignoree);
    throw;
  }
  auto env = environnement_du_programme();
  env["HOME"] = maison.string();
  env["TMPDIR"] = "/tmp";
  std::vector<std::string> args{"sandbox-exec", "-f", profil.string(), chemin_ou("bash", "/bin/bash"),
                                "-c",           ligne};
  return {std::move(args), false, "macos", racine, std::move(env), {profil}};
}

std::string detail::profil_macos(const fs::path& racine, bool network) {
  std::string litteral;
  for (const char c : racine.string()) {
    if (c == '\\' || c == '"') litteral += '\\';
    litteral += c;
  }
  std::string profil =
      "(version 1)\n(deny default)\n(allow process-exec)\n(allow process-fork)\n(allow signal)\n"
      "(allow sysctl-read)\n(allow mach*)\n(allow file-read*)\n";
  profil += "(allow file-write* (subpath \"" + litteral + "\"))\n";
  profil +=
      "(allow file-write* (subpath \"/tmp\"))\n(allow file-write* (subpath \"/private/tmp\"))\n"
      "(allow file-write* (subpath \"/var/folders\"))\n(allow file-ioctl)\n"
      "(allow file-write-data (subpath \"/dev\"))\n";
  // Denied by default: without its own rule the network would be cut even when it is allowed.
  profil += network ? "(allow network*)\n" : "(deny network*)\n";
  return profil;
}

}  // namespace velquin::filesystem::operations
