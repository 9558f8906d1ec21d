#include "velquin/filesystem/espace.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace velquin::filesystem {

namespace {

std::string dossier_personnel(const std::string& utilisateur) {
  if (utilisateur.empty()) {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
  }
  std::vector<char> tampon(16384);
  passwd entree{};
  passwd* trouve = nullptr;
  const uid_t uid = getuid();
  const int code = utilisateur.empty() ? getpwuid_r(uid, &entree, tampon.data(), tampon.size(), &trouve)
                                       : getpwnam_r(utilisateur.c_str(), &entree, tampon.data(), tampon.size(), &trouve);
  return code == 0 && trouve && trouve->pw_dir ? std::string(trouve->pw_dir) : std::string();
}

}  // namespace

std::string expanduser(const std::string& chemin) {
  if (chemin.empty() || chemin.front() != '~') return chemin;
  const auto barre = chemin.find('/');
  const std::string utilisateur = chemin.substr(1, barre == std::string::npos ? std::string::npos : barre - 1);
  const std::string home = dossier_personnel(utilisateur);
  if (home.empty()) return chemin;
  return home + (barre == std::string::npos ? "" : chemin.substr(barre));
}

std::filesystem::path resoudre_absolu(const std::filesystem::path& chemin) {
  std::error_code erreur;
  auto absolu = std::filesystem::absolute(chemin, erreur);
  if (erreur) absolu = chemin;
  auto resolu = std::filesystem::weakly_canonical(absolu, erreur);
  return erreur ? absolu.lexically_normal() : resolu;
}

std::filesystem::path detect(const std::optional<std::string>& explicite) {
  if (explicite && !explicite->empty()) return resoudre_absolu(expanduser(*explicite));
  if (const char* variable = std::getenv("VELQUIN_WORKSPACE"); variable && *variable) {
    return resoudre_absolu(expanduser(variable));
  }
  std::error_code erreur;
  return resoudre_absolu(std::filesystem::current_path(erreur));
}

}  // namespace velquin::filesystem
