/*
 * Expands a tilde, joins a relative result to the resolved base, then resolves the whole path.
 * Errors reported by the filesystem calls lead to a less resolved path, not an exception.
 */
#include "velquin/filesystem/operations/resoudre.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace velquin::filesystem::operations {

namespace {

std::string dossier_personnel(const std::string& utilisateur) {
  if (utilisateur.empty()) {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
  }
  std::vector<char> tampon(16384);
  passwd entree{};
  passwd* trouve = nullptr;
  const uid_t uid = getuid();
  const int code = utilisateur.empty()
                       ? getpwuid_r(uid, &entree, tampon.data(), tampon.size(), &trouve)
                       : getpwnam_r(utilisateur.c_str(), &entree, tampon.data(), tampon.size(), &trouve);
  // pw_dir points into tampon, so the text is copied out before the buffer goes away.
  return code == 0 && trouve && trouve->pw_dir ? std::string(trouve->pw_dir) : std::string();
}

}  // namespace

std::string expanduser(const std::string& chemin) {
  if (chemin.empty() || chemin.front() != '~') return chemin;
  const auto barre = chemin.find('/');
  // "~bob/src" has its slash at 4, giving "bob"; "~/src" gives an empty name, meaning the current
  // user.
  const std::string utilisateur =
      chemin.substr(1, barre == std::string::npos ? std::string::npos : barre - 1);
  const std::string home = dossier_personnel(utilisateur);
  // An unknown user leaves the tilde in place, so resolve then treats "~nobody/x" as an ordinary
  // relative path.
  if (home.empty()) return chemin;
  return home + (barre == std::string::npos ? "" : chemin.substr(barre));
}

std::filesystem::path resoudre_absolu(const std::filesystem::path& chemin) {
  std::error_code erreur;
  auto absolu = std::filesystem::absolute(chemin, erreur);
  if (erreur) absolu = chemin;
  auto resolu = std::filesystem::weakly_canonical(absolu, erreur);
  if (erreur) resolu = absolu.lexically_normal();
  // Past the existing part the result is only normalised, and "ws/." or "ws/" keep a final "/".
  if (!resolu.has_filename() && resolu.has_relative_path()) resolu = resolu.parent_path();
  return resolu;
}

std::filesystem::path resolve(std::string_view chemin, const std::optional<std::filesystem::path>& base) {
  const std::filesystem::path etendu = expanduser(std::string(chemin));
  if (etendu.is_absolute() || !base) return resoudre_absolu(etendu);
  return resoudre_absolu(resoudre_absolu(*base) / etendu);
}

bool est_dans(const std::filesystem::path& chemin, const std::filesystem::path& dossier) {
  // Whole components are compared, so "/ws2" is not inside "/ws". A final "/" on dossier would add
  // an empty component that "/ws/a" cannot match, hence its removal in resoudre_absolu.
  return std::mismatch(dossier.begin(), dossier.end(), chemin.begin(), chemin.end()).first == dossier.end();
}

}  // namespace velquin::filesystem::operations
