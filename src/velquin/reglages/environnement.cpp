#include "velquin/reglages/environnement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "velquin/support/descripteur.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::reglages {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view VERSION_INTEGREE = "0.3.0";
constexpr std::string_view PREFIXE_EXPORT = "export ";

bool fin_de_ligne(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E) || c == 0x85 ||
         c == 0x2028 || c == 0x2029;
}

// Lines cut at every line boundary, CR LF counting as one.
std::vector<std::string_view> lignes(std::string_view texte) {
  std::vector<std::string_view> resultat;
  std::size_t debut = 0;
  for (std::size_t pos = 0; pos < texte.size();) {
    const std::size_t ici = pos;
    const char32_t c = support::lire_point(texte, pos);
    if (!fin_de_ligne(c)) continue;
    resultat.push_back(texte.substr(debut, ici - debut));
    if (c == '\r' && pos < texte.size() && texte[pos] == '\n') ++pos;
    debut = pos;
  }
  if (debut < texte.size()) resultat.push_back(texte.substr(debut));
  return resultat;
}

bool alphanumerique(char32_t c) {
  const auto categorie = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return (categorie >= UTF8PROC_CATEGORY_LU && categorie <= UTF8PROC_CATEGORY_LO) ||
         (categorie >= UTF8PROC_CATEGORY_ND && categorie <= UTF8PROC_CATEGORY_NO);
}

// Letters, digits and underscores, with at least one letter or digit.
bool cle_valide(std::string_view cle) {
  bool vue = false;
  for (std::size_t pos = 0; pos < cle.size();) {
    const char32_t c = support::lire_point(cle, pos);
    if (c == '_') continue;
    if (!alphanumerique(c)) return false;
    vue = true;
  }
  return vue;
}

std::string sans_guillemets(std::string valeur) {
  const bool entre_guillemets = valeur.size() >= 2 && (valeur.front() == '"' || valeur.front() == '\'') &&
                                valeur.back() == valeur.front();
  return entre_guillemets ? valeur.substr(1, valeur.size() - 2) : valeur;
}

std::optional<std::pair<std::string, std::string>> analyser_ligne(std::string_view brute) {
  std::string ligne = support::rogner(brute);
  if (ligne.empty() || ligne.front() == '#') return std::nullopt;
  if (ligne.starts_with(PREFIXE_EXPORT))
    ligne = support::rogner(std::string_view(ligne).substr(PREFIXE_EXPORT.size()));
  const auto egal = ligne.find('=');
  if (egal == std::string::npos) return std::nullopt;
  std::string cle = support::rogner(std::string_view(ligne).substr(0, egal));
  if (!cle_valide(cle)) return std::nullopt;
  std::string valeur = sans_guillemets(support::rogner(std::string_view(ligne).substr(egal + 1)));
  // The environment holds C strings: such a value could only be cut short.
  if (valeur.find('\0') != std::string::npos) return std::nullopt;
  return std::pair{std::move(cle), std::move(valeur)};
}

// Links followed where they can be; the path as given otherwise.
fs::path resolu(const fs::path& chemin) {
  std::error_code erreur;
  fs::path resultat = fs::weakly_canonical(chemin, erreur);
  return erreur ? chemin : resultat;
}

std::string sans_v(std::string_view texte) {
  const std::string rogne = support::rogner(texte);
  const auto premier = rogne.find_first_not_of('v');
  return premier == std::string::npos ? std::string() : rogne.substr(premier);
}

constexpr std::string_view AILLEURS_HOTE = "l'environnement ou --host";

// Why a file with this status is not read at all; nothing when it is. The version file beside the
// executable is the build's own: only this is asked of it.
std::optional<std::string> refus_hors_fichier(const struct stat& etat) {
  if (!S_ISREG(etat.st_mode)) return "ce n'est pas un fichier ordinaire";
  return std::nullopt;
}

// Why a `.env` with this status cannot speak for the user; nothing when it can. Another user's file
// (in a shared parent such as /tmp) or one that anybody may rewrite could have been planted.
std::optional<std::string> refus_selon_etat(const struct stat& etat) {
  if (auto refus = refus_hors_fichier(etat)) return refus;
  if (etat.st_uid != ::geteuid()) return "il appartient à un autre utilisateur";
  if ((etat.st_mode & S_IWOTH) != 0) return "tout le monde peut le modifier";
  if (static_cast<std::size_t>(etat.st_size) > TAILLE_MAX_ENV) return "il dépasse 1 Mio";
  return std::nullopt;
}

struct Lecture {
  std::string contenu;
  std::optional<std::string> refus;
};

// The whole file as UTF-8 text, at most TAILLE_MAX_ENV bytes, with its status judged by `juger` on
// the descriptor that is read: swapping the file after the check changes nothing, and since the open
// does not block and both judges refuse what is not a regular file, a FIFO put in its place cannot
// block the start-up either.
Lecture lire_texte(const fs::path& fichier, std::optional<std::string> (*juger)(const struct stat&)) {
  constexpr std::string_view ILLISIBLE = "illisible ou pas en UTF-8";
  const support::Descripteur fd(::open(fichier.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat etat {};
  if (!fd.ouvert() || ::fstat(fd.fd(), &etat) != 0) return {{}, std::string(ILLISIBLE)};
  if (auto refus = juger(etat)) return {{}, std::move(refus)};
  Lecture lecture;
  char tampon[4096];
  for (;;) {
    const ssize_t lus = ::read(fd.fd(), tampon, sizeof tampon);
    if (lus == 0) break;
    if (lus < 0 && errno == EINTR) continue;
    if (lus < 0) return {{}, std::string(ILLISIBLE)};
    lecture.contenu.append(tampon, static_cast<std::size_t>(lus));
    // The file may grow after fstat.
    if (lecture.contenu.size() > TAILLE_MAX_ENV) return {{}, "il dépasse 1 Mio"};
  }
  if (support::reparer_utf8(lecture.contenu) != lecture.contenu) return {{}, std::string(ILLISIBLE)};
  return lecture;
}

const CleProtegee* cle_protegee(std::string_view cle) {
  const auto trouvee = std::ranges::find(CLES_ENV_PROTEGEES, cle, &CleProtegee::cle);
  if (trouvee != CLES_ENV_PROTEGEES.end()) return &*trouvee;
  return nullptr;
}

// The OLLAMA_API_KEY of the environment is sent to OLLAMA_HOST: a `.env` may not choose where it goes.
bool hote_protege(std::string_view cle) {
  const char* cle_api = std::getenv("OLLAMA_API_KEY");
  return cle == "OLLAMA_HOST" && cle_api != nullptr && *cle_api != '\0';
}

std::string_view ailleurs(std::string_view cle) {
  if (const CleProtegee* protegee = cle_protegee(cle)) return protegee->ailleurs;
  return AILLEURS_HOTE;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> analyser_env(std::string_view contenu) {
  std::vector<std::pair<std::string, std::string>> affectations;
  for (const auto ligne : lignes(contenu)) {
    if (auto affectation = analyser_ligne(ligne)) affectations.push_back(std::move(*affectation));
  }
  return affectations;
}

std::optional<fs::path> chercher_env(const fs::path& depart, const std::optional<fs::path>& ignore) {
  std::error_code erreur;
  const fs::path absolu = fs::absolute(depart, erreur);
  if (erreur) return std::nullopt;
  std::optional<fs::path> a_ignorer;
  if (ignore) a_ignorer = resolu(*ignore / ".env");

  std::set<fs::path> vus;
  for (fs::path dossier = resolu(absolu);; dossier = dossier.parent_path()) {
    const fs::path candidat = dossier / ".env";
    const fs::path cle = resolu(candidat);
    if (vus.insert(cle).second && cle != a_ignorer && fs::is_regular_file(candidat, erreur)) return candidat;
    if (dossier == dossier.parent_path()) return std::nullopt;
  }
}

bool cle_env_permise(std::string_view cle) {
  return std::ranges::find(CLES_ENV_PERMISES, cle) != CLES_ENV_PERMISES.end() && !hote_protege(cle);
}

void appliquer_env(const std::vector<std::pair<std::string, std::string>>& affectations) {
  for (const auto& [cle, valeur] : affectations) setenv(cle.c_str(), valeur.c_str(), 0);
}

ChargementEnv charger_fichier_env(const fs::path& fichier) {
  ChargementEnv chargement{fichier, std::nullopt, {}};
  Lecture lecture = lire_texte(fichier, refus_selon_etat);
  if (lecture.refus) {
    chargement.refus = std::move(lecture.refus);
    return chargement;
  }
  std::vector<std::pair<std::string, std::string>> permises;
  for (auto& affectation : analyser_env(lecture.contenu)) {
    const std::string& cle = affectation.first;
    if (cle_env_permise(cle)) {
      permises.push_back(std::move(affectation));
    } else if ((cle_protegee(cle) != nullptr || hote_protege(cle)) &&
               std::ranges::find(chargement.ignorees, cle) == chargement.ignorees.end()) {
      chargement.ignorees.push_back(cle);
    }
  }
  appliquer_env(permises);
  return chargement;
}

std::string avertissement_env(const ChargementEnv& chargement) {
  const std::string fichier = chargement.fichier.string();
  if (chargement.refus) return "velquin : " + fichier + " ignoré : " + *chargement.refus + ".";
  if (chargement.ignorees.empty()) return {};
  std::string texte = "velquin : clés ignorées dans " + fichier + " : ";
  for (std::size_t i = 0; i < chargement.ignorees.size(); ++i) {
    const std::string& cle = chargement.ignorees[i];
    if (i > 0) texte += ", ";
    texte += cle + " (à régler par " + std::string(ailleurs(cle)) + ")";
  }
  return texte + ".";
}

std::optional<ChargementEnv> load_env() {
  static std::once_flag fait;
  std::optional<ChargementEnv> charge;
  std::call_once(fait, [&charge] {
    std::error_code erreur;
    const fs::path courant = fs::current_path(erreur);
    if (erreur) return;
    // An unreadable file sets nothing but still ends the search: only one file is ever considered.
    if (const auto fichier = chercher_env(courant, dossier_installation()))
      charge = charger_fichier_env(*fichier);
  });
  return charge;
}

// The program's modules are compiled into the executable, so the folder of the modules is the
// executable's own (a bin folder, or src/ in a build tree) and the installation folder is the one above
// it. A `.env` lying there sits among the program's files and is not the user's configuration.
std::optional<fs::path> dossier_installation() {
  const auto programme = dossier_programme();
  if (!programme) return std::nullopt;
  return programme->parent_path();
}

std::optional<std::string> version_fichier(const fs::path& dossier) {
  const Lecture lecture = lire_texte(dossier / "version_build.txt", refus_hors_fichier);
  if (lecture.refus) return std::nullopt;
  std::string texte = sans_v(lecture.contenu);
  if (texte.empty()) return std::nullopt;
  return texte;
}

std::string version() {
  if (const char* variable = std::getenv("VELQUIN_VERSION")) {
    std::string texte = sans_v(variable);
    if (!texte.empty()) return texte;
  }
  // The executable is an ordinary binary that never unpacks itself, so the build file has only one
  // place to be: beside it.
  if (const auto programme = dossier_programme()) {
    if (auto texte = version_fichier(*programme)) return *texte;
  }
  return std::string(VERSION_INTEGREE);
}

}  // namespace velquin::reglages
