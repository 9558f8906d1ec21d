#include "velquin/filesystem/operations/trouver.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "velquin/filesystem/operations/parcours.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::filesystem::operations {

namespace {

// One character of a name. A byte that is not UTF-8 stands for itself, as U+DC80..U+DCFF, so that it
// counts as one character and stays distinct from a real U+FFFD.
char32_t point(std::string_view texte, std::size_t& pos) {
  const std::size_t debut = pos;
  const char32_t c = support::lire_point(texte, pos);
  if (c == 0xFFFD && pos - debut == 1) return 0xDC00 + static_cast<unsigned char>(texte[debut]);
  return c;
}

std::u32string points(std::string_view texte) {
  std::u32string resultat;
  for (std::size_t pos = 0; pos < texte.size();) resultat += point(texte, pos);
  return resultat;
}

// UTC ISO 8601 with the offset spelled "+00:00" and microseconds (rounded) only when not zero.
std::string iso_utc(const timespec& instant) {
  std::time_t secondes = instant.tv_sec;
  long micro = (instant.tv_nsec + 500) / 1000;
  if (micro == 1000000) {
    ++secondes;
    micro = 0;
  }
  std::tm morceaux{};
  gmtime_r(&secondes, &morceaux);
  char tampon[64];
  int n = std::snprintf(tampon, sizeof tampon, "%04d-%02d-%02dT%02d:%02d:%02d", morceaux.tm_year + 1900,
                        morceaux.tm_mon + 1, morceaux.tm_mday, morceaux.tm_hour, morceaux.tm_min,
                        morceaux.tm_sec);
  if (micro != 0)
    n += std::snprintf(tampon + n, sizeof tampon - static_cast<std::size_t>(n), ".%06ld", micro);
  return std::string(tampon, static_cast<std::size_t>(n)) + "+00:00";
}

// The match of one file, or nothing when it vanished since the walk saw it. Size and date are the
// entry's own, a link's rather than its target's, which may lie outside the workspace.
std::optional<support::Json> decrire(const std::filesystem::path& chemin) {
  struct stat infos {};
  if (::lstat(chemin.c_str(), &infos) != 0) {
    const int erreur = errno;
    if (erreur == ENOENT || erreur == ENOTDIR) return std::nullopt;
    throw std::system_error(erreur, std::generic_category(), chemin.string());
  }
  return support::Json{{"path", support::reparer_utf8(chemin.native())},
                       {"size_bytes", infos.st_size},
                       {"modified", iso_utc(infos.st_mtim)}};
}

}  // namespace

bool MotifNom::Jeton::accepte(char32_t c) const {
  const bool dedans = std::any_of(plages.begin(), plages.end(),
                                  [c](const auto& plage) { return plage.first <= c && c <= plage.second; });
  return dedans != nie;
}

MotifNom::MotifNom(std::string_view motif) {
  const std::u32string texte = points(motif);
  for (std::size_t i = 0; i < texte.size();) {
    const char32_t c = texte[i++];
    if (c == U'*') {
      if (jetons_.empty() || !jetons_.back().etoile) jetons_.push_back({true, false, {}});
    } else if (c == U'?') {
      jetons_.push_back({false, true, {}});
    } else if (c == U'[') {
      i = lire_ensemble(texte, i);
    } else {
      jetons_.push_back({false, false, {{c, c}}});
    }
  }
}

// `debut` follows a "["; returns where the pattern goes on. A "]" right after "[" or "[!" belongs to
// the set; without a closing "]" the "[" is an ordinary character.
std::size_t MotifNom::lire_ensemble(const std::u32string& motif, std::size_t debut) {
  std::size_t fin = debut;
  if (fin < motif.size() && motif[fin] == U'!') ++fin;
  if (fin < motif.size() && motif[fin] == U']') ++fin;
  while (fin < motif.size() && motif[fin] != U']') ++fin;
  if (fin >= motif.size()) {
    jetons_.push_back({false, false, {{U'[', U'['}}});
    return debut;
  }
  Jeton jeton;
  std::size_t i = debut;
  if (motif[i] == U'!') {
    jeton.nie = true;
    ++i;
  }
  while (i < fin) {
    if (i + 2 < fin && motif[i + 1] == U'-') {
      if (motif[i] <= motif[i + 2]) jeton.plages.emplace_back(motif[i], motif[i + 2]);
      i += 3;
    } else {
      jeton.plages.emplace_back(motif[i], motif[i]);
      ++i;
    }
  }
  jetons_.push_back(std::move(jeton));
  return fin + 1;
}

// Each token but "*" takes exactly one character, so going back to the last "*" and letting it take
// one more character is enough: an earlier "*" never needs to give anything back.
bool MotifNom::correspond(std::string_view nom) const {
  std::size_t jeton = 0, pos = 0;
  std::optional<std::size_t> etoile;
  std::size_t reprise = 0;
  while (pos < nom.size()) {
    if (jeton < jetons_.size() && jetons_[jeton].etoile) {
      etoile = jeton++;
      reprise = pos;
      continue;
    }
    std::size_t suivant = pos;
    const char32_t c = point(nom, suivant);
    if (jeton < jetons_.size() && jetons_[jeton].accepte(c)) {
      ++jeton;
      pos = suivant;
    } else if (etoile) {
      jeton = *etoile + 1;
      point(nom, reprise);
      pos = reprise;
    } else {
      return false;
    }
  }
  while (jeton < jetons_.size() && jetons_[jeton].etoile) ++jeton;
  return jeton == jetons_.size();
}

support::Json find_paths(std::string_view root, std::string_view name_pattern, const OptionsFind& options,
                         const std::optional<std::filesystem::path>& base) {
  const std::filesystem::path racine = resolve(root.empty() ? "." : root, base);
  const std::string affiche = support::reparer_utf8(racine.native());
  std::error_code erreur;
  if (!std::filesystem::exists(racine, erreur)) return {{"error", "racine introuvable: " + affiche}};

  const MotifNom motif(name_pattern);
  const auto maximum = static_cast<std::size_t>(std::max(0L, options.max_results));
  support::Json matches = support::Json::array();
  if (maximum > 0) {
    iter_files(racine, options.max_depth, parse_extensions(options.extensions),
               [&](const std::filesystem::path& chemin) {
                 const std::string& natif = chemin.native();
                 if (!motif.correspond(std::string_view(natif).substr(natif.rfind('/') + 1))) return true;
                 if (auto match = decrire(chemin)) matches.push_back(std::move(*match));
                 return matches.size() < maximum;
               });
  }
  const std::size_t nombre = matches.size();
  return {
      {"root", affiche},
      {"query", {{"name_pattern", support::reparer_utf8(name_pattern)}, {"extensions", options.extensions}}},
      {"count", nombre},
      {"truncated", nombre >= maximum},
      {"matches", std::move(matches)}};
}

}  // namespace velquin::filesystem::operations
