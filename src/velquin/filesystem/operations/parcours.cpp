/*
 * Walks folders, reads files, cuts text into lines and turns loosely typed JSON arguments into
 * integers and suffix filters. Whole-file and sample reads both go through lire_dans, which runs a
 * Lecteur over a growing buffer; read_lines hands the bytes to decouper_lignes, looks_text hands
 * its sample to debut_texte. The CLASSES table drives both the scan for line ends and their
 * measuring, so a new line end has to be known to both. System failures travel as errno values or
 * quiet defaults until read_lines turns one into an exception.
 */
#include "velquin/filesystem/operations/parcours.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <utility>

#include "velquin/filesystem/operations/confinement.hpp"
#include "velquin/support/texte_unicode.hpp"

namespace velquin::filesystem::operations {

namespace {

template <std::size_t N>
bool contient(const std::array<std::string_view, N>& noms, std::string_view nom) {
  return std::find(noms.begin(), noms.end(), nom) != noms.end();
}

// The size test keeps "." from counting as hidden and ".." is excluded by name, while ".git" and
// even "..." count.
bool composant_cache(std::string_view nom) { return nom.size() > 1 && nom.front() == '.' && nom != ".."; }

bool composant_exclu(std::string_view nom) { return composant_cache(nom) || contient(IGNORE_DIRS, nom); }

template <typename Predicat>
bool un_composant(const std::filesystem::path& chemin, Predicat predicat) {
  return std::any_of(chemin.begin(), chemin.end(),
                     [&](const std::filesystem::path& composant) { return predicat(composant.native()); });
}

// An array is flattened into the comma form of a plain string, so parse_extensions has one syntax
// to split: ["py", "md"] becomes "py,md", and an item that itself holds a comma yields two
// suffixes.
std::string texte_des_extensions(const support::Json& brut) {
  if (!brut.is_array()) return support::texte_de(brut);
  std::string joint;
  for (std::size_t i = 0; i < brut.size(); ++i) {
    if (i > 0) joint += ',';
    joint += support::texte_de(brut[i]);
  }
  return joint;
}

// Decimal integer text as Python's int() reads it: blanks around, one sign, "_" only between digits.
// Out-of-range values saturate, which the bounds (longs themselves) make exact.
std::optional<long> entier_du_texte(std::string_view brut) {
  const std::string texte = support::rogner(brut);
  std::size_t i = 0;
  std::string chiffres;
  if (i < texte.size() && (texte[i] == '+' || texte[i] == '-')) {
    // from_chars accepts a leading minus but no plus, so only the minus is carried over: " +1_000
    // " is parsed as "1000".
    if (texte[i] == '-') chiffres += '-';
    ++i;
  }
  // False at the start and after each "_", which refuses "_1", "1__0", "1_", a bare sign and blank
  // text.
  bool apres_chiffre = false;
  for (; i < texte.size(); ++i) {
    const char c = texte[i];
    if (c == '_' && apres_chiffre) {
      apres_chiffre = false;
    } else if (c >= '0' && c <= '9') {
      chiffres += c;
      apres_chiffre = true;
    } else {
      return std::nullopt;
    }
  }
  if (!apres_chiffre) return std::nullopt;
  long valeur = 0;
  const auto [fin, erreur] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), valeur);
  // from_chars leaves valeur untouched when the number does not fit, so the sign chooses the
  // bound.
  if (erreur == std::errc::result_out_of_range) return chiffres.front() == '-' ? LONG_MIN : LONG_MAX;
  return valeur;
}

std::optional<long> entier_du_reel(double reel) {
  if (!std::isfinite(reel)) return std::nullopt;
  reel = std::trunc(reel);
  // With a 64-bit long, LONG_MAX rounds up to 2^63 as a double. Equality must saturate too, since
  // casting 2^63 to long is undefined.
  if (reel >= static_cast<double>(LONG_MAX)) return LONG_MAX;
  if (reel <= static_cast<double>(LONG_MIN)) return LONG_MIN;
  return static_cast<long>(reel);
}

// Up to `limite` bytes from the start of the file; on failure `erreur` holds errno (0 otherwise).
std::string lire_debut(const std::filesystem::path& chemin, std::size_t limite, int& erreur,
                       const Racine* racine = nullptr) {
  std::string octets;
  std::size_t lus = 0;
  erreur = lire_dans(chemin, octets, lus, limite, racine);
  // The buffer may be longer than what was read; without this cut its filler would pass for file
  // content.
  octets.resize(lus);
  return octets;
}

// Every byte that may begin a line end or a non-ASCII sequence stops the fast scan.
enum Classe : unsigned char { ORDINAIRE, FIN, RETOUR, AUTRE };

// ORDINAIRE is zero, so value initialisation already covers the bytes not set below. CR has its
// own class because its length depends on the byte after it.
constexpr std::array<unsigned char, 256> CLASSES = [] {
  std::array<unsigned char, 256> classes{};
  for (const unsigned char fin : {'\n', '\v', '\f', '\x1c', '\x1d', '\x1e'}) classes[fin] = FIN;
  classes['\r'] = RETOUR;
  for (std::size_t octet = 0x80; octet < 256; ++octet) classes[octet] = AUTRE;
  return classes;
}();

}  // namespace

std::optional<long> entier_de(const support::Json& brut) {
  if (brut.is_boolean()) return brut.get<bool>() ? 1 : 0;
  // Tested before the signed case, because an unsigned number also answers true to
  // is_number_integer and could exceed LONG_MAX.
  if (brut.is_number_unsigned())
    return static_cast<long>(std::min<std::uint64_t>(brut.get<std::uint64_t>(), LONG_MAX));
  if (brut.is_number_integer()) return brut.get<long>();
  if (brut.is_number_float()) return entier_du_reel(brut.get<double>());
  if (brut.is_string()) return entier_du_texte(brut.get_ref<const std::string&>());
  return std::nullopt;
}

// Requires i < t.size().
std::size_t longueur_fin_de_ligne(std::string_view t, std::size_t i) {
  switch (CLASSES[static_cast<unsigned char>(t[i])]) {
    case FIN:
      return 1;
    case RETOUR:
      return i + 1 < t.size() && t[i + 1] == '\n' ? 2 : 1;
    case AUTRE:
      // substr stops at the end of the text, so a sequence cut short there compares unequal
      // instead of being read past the end.
      if (t.substr(i, 2) == "\xC2\x85") return 2;
      if (t.substr(i, 3) == "\xE2\x80\xA8" || t.substr(i, 3) == "\xE2\x80\xA9") return 3;
      return 0;
    default:
      return 0;
  }
}

// erreur_ is declared before fd_, hence already initialised when the confined open receives it;
// swapping the two members would erase the errno it stores.
Lecteur::Lecteur(const std::filesystem::path& chemin, const Racine* racine)
    : fd_(racine ? racine->ouvrir(chemin, O_RDONLY, 0, erreur_)
                 : ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0) {
    if (!racine) erreur_ = errno;
    return;
  }
  erreur_ = 0;  // a confined open may have met a link before it succeeded
}

Lecteur::~Lecteur() {
  if (fd_ >= 0) ::close(fd_);
}

// Expects lus <= tampon.size(). An error or the end of the file is remembered, so later calls read
// nothing more until rembobiner clears the end; an error is never cleared.
int Lecteur::lire(std::string& tampon, std::size_t& lus, std::size_t limite) {
  while (erreur_ == 0 && !fin_ && lus < limite) {
    if (lus == tampon.size()) grandir(tampon, lus, limite);
    const ssize_t n = ::read(fd_, tampon.data() + lus, std::min(tampon.size(), limite) - lus);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) erreur_ = errno;
    fin_ = n == 0;
    if (n > 0) lus += static_cast<std::size_t>(n);
  }
  return erreur_;
}

int Lecteur::rembobiner() {
  // The caller must reset its own `lus`, or the second reading is appended to the first.
  if (erreur_ == 0 && ::lseek(fd_, 0, SEEK_SET) != 0) erreur_ = errno;
  fin_ = false;
  return erreur_;
}

// Most files fit in a buffer reused from file to file, and then their size is never asked. One that
// fills it is asked once, and the buffer grown one byte beyond it, so that the end is seen without
// growing again.
void Lecteur::grandir(std::string& tampon, std::size_t lus, std::size_t limite) {
  if (!taille_demandee_) {
    taille_demandee_ = true;
    struct stat infos {};
    if (::fstat(fd_, &infos) == 0 && infos.st_size > 0) prevu_ = static_cast<std::size_t>(infos.st_size);
  }
  // The result always exceeds `lus`; a zero-byte read would otherwise be taken for the end. For a
  // 10000-byte file and an empty buffer it is 10001: one read can take the content and the next
  // sees the end. Doubling takes over when the size is unknown or the file has grown.
  tampon.resize(std::min(limite, std::max({prevu_ + 1, 2 * lus, TAILLE_SONDE})));
}

int lire_dans(const std::filesystem::path& chemin, std::string& tampon, std::size_t& lus, std::size_t limite,
              const Racine* racine) {
  lus = 0;
  Lecteur lecteur(chemin, racine);
  return lecteur.erreur() != 0 ? lecteur.erreur() : lecteur.lire(tampon, lus, limite);
}

std::string suffixe(const std::filesystem::path& chemin) {
  const std::string nom = chemin.filename().string();
  const auto point = nom.rfind('.');
  if (point == std::string::npos || point == 0 || point + 1 == nom.size()) return {};
  return support::minuscules(std::string_view(nom).substr(point));
}

FiltreExtensions parse_extensions(const support::Json& brut) {
  if (brut.is_null()) return std::nullopt;
  const std::string texte = texte_des_extensions(brut);
  std::set<std::string> suffixes;
  for (std::size_t debut = 0; debut <= texte.size();) {
    // A missing comma counts as one at the end of the text. For "py, .MD" the pieces are [0, 2)
    // and [3, 7), giving ".py" and ".md", then debut is 8 and the loop ends.
    const auto virgule = std::min(texte.find(',', debut), texte.size());
    std::string piece =
        support::minuscules(support::rogner(std::string_view(texte).substr(debut, virgule - debut)));
    if (!piece.empty()) suffixes.insert(piece.front() == '.' ? std::move(piece) : "." + piece);
    debut = virgule + 1;
  }
  // An empty set would reject every file, whereas no filter accepts them all.
  if (suffixes.empty()) return std::nullopt;
  return suffixes;
}

bool detail::is_hidden(const std::filesystem::path& chemin) { return un_composant(chemin, composant_cache); }

bool skip_dir(const std::filesystem::path& chemin) { return un_composant(chemin, composant_exclu); }

bool safe_is_dir(const std::filesystem::path& chemin) {
  std::error_code erreur;
  return std::filesystem::is_directory(chemin, erreur);
}

long clamp_int(const support::Json& brut, long defaut, long lo, long hi) {
  const auto valeur = entier_de(brut);
  if (!valeur) return defaut;
  // If lo exceeds hi, lo wins.
  return std::max(lo, std::min(hi, *valeur));
}

void iter_files(const std::filesystem::path& racine, long max_depth, const FiltreExtensions& filtre,
                const std::function<bool(const std::filesystem::path&)>& visiter) {
  if (max_depth < 1 || !safe_is_dir(racine)) return;
  // Pending folders with the depth of their entries. Only the entry's own name needs testing: the
  // folders above it were tested before being entered, which makes pruning agree with filtering the
  // whole relative path afterwards.
  std::vector<std::pair<std::filesystem::path, long>> a_parcourir{{racine, 1}};
  // The last folder found is entered first, and only after the current one is fully listed. An
  // error while opening or advancing ends that folder alone.
  while (!a_parcourir.empty()) {
    const auto [dossier, profondeur] = std::move(a_parcourir.back());
    a_parcourir.pop_back();
    std::error_code erreur;
    for (std::filesystem::directory_iterator it(dossier, erreur), fin; !erreur && it != fin;
         it.increment(erreur)) {
      const auto& entree = *it;
      if (composant_exclu(entree.path().filename().native())) continue;
      std::error_code ignoree;
      // is_directory follows links, so they are told apart first; entering them could loop
      // forever. A link to a folder then fails the regular-file test and is dropped.
      const bool lien = entree.is_symlink(ignoree);
      if (!lien && entree.is_directory(ignoree)) {
        if (profondeur < max_depth) a_parcourir.emplace_back(entree.path(), profondeur + 1);
      } else if (entree.is_regular_file(ignoree) && (!filtre || filtre->count(suffixe(entree.path())))) {
        if (!visiter(entree.path())) return;
      }
    }
  }
}

bool detail::looks_text(const std::filesystem::path& chemin) {
  // A listed suffix settles the question without opening the file.
  if (suffixe_texte(chemin)) return true;
  int erreur = 0;
  const std::string debut = lire_debut(chemin, TAILLE_SONDE, erreur);
  return erreur == 0 && debut_texte(debut);
}

bool suffixe_texte(const std::filesystem::path& chemin) { return contient(TEXT_EXTENSIONS, suffixe(chemin)); }

bool debut_texte(std::string_view debut) {
  // The cut keeps the answer the same however many bytes beyond the sample the caller holds.
  return debut.substr(0, TAILLE_SONDE).find('\0') == std::string_view::npos;
}

std::vector<std::string> decouper_lignes(std::string_view texte) {
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  bool non_ascii = false;
  // Only a line holding non-ASCII bytes pays for UTF-8 repair; a pure ASCII one is copied as it
  // is.
  const auto ajouter = [&](std::size_t fin) {
    const auto ligne = texte.substr(debut, fin - debut);
    lignes.push_back(non_ascii ? support::reparer_utf8(ligne) : std::string(ligne));
  };
  for (std::size_t i = 0; i < texte.size();) {
    if (CLASSES[static_cast<unsigned char>(texte[i])] == ORDINAIRE) {
      ++i;
      continue;
    }
    // Zero means a non-ASCII byte that starts no line end. In "a\r\nb\n", length 2 at i = 1 closes
    // "a" and moves debut to 3.
    const std::size_t longueur = longueur_fin_de_ligne(texte, i);
    if (longueur == 0) {
      non_ascii = true;
      ++i;
      continue;
    }
    ajouter(i);
    i += longueur;
    debut = i;
    non_ascii = false;
  }
  // Text after the last line end still makes a line; when the text ends with one, debut equals its
  // size and nothing is added.
  if (debut < texte.size()) ajouter(texte.size());
  return lignes;
}

std::vector<std::string> read_lines(const std::filesystem::path& chemin, const Racine* racine) {
  int erreur = 0;
  const std::string octets = lire_debut(chemin, std::string::npos, erreur, racine);
  // Bytes read before the failure are discarded, so a caller never gets a partial list of lines.
  if (erreur != 0) throw std::system_error(erreur, std::generic_category(), chemin.string());
  return decouper_lignes(octets);
}

}  // namespace velquin::filesystem::operations
