#pragma once
// Filters shared by the directory walks of the file operations: which folders are never entered,
// which entries count as hidden, which files are text, how the model's integer arguments are
// bounded, and how a text file is cut into lines (read, edit and grep must number lines alike).
//
// Hidden and ignored names are judged below the walk root only. A workspace may well live under
// ~/.config or in a folder named "build"; testing the root's own ancestors would make every walk of
// such a workspace come back empty. `detail::is_hidden` and `skip_dir` therefore test every component of
// the path they are given, and callers hand them paths relative to the walk root.
//
// Nothing here keeps state: every function may run on any thread at once. Only `read_lines` throws.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velquin/support/json.hpp"

namespace velquin::filesystem::operations {

class Racine;

inline constexpr std::array<std::string_view, 14> IGNORE_DIRS = {
    "dist", "venv",  "build", "target", "__pycache__", "node_modules", ".git",
    ".tox", ".eggs", ".next", ".venv",  ".mypy_cache", ".velquin",     ".pytest_cache"};

inline constexpr std::array<std::string_view, 34> TEXT_EXTENSIONS = {
    ".c",   ".h",   ".go",   ".js",   ".kt",   ".md",   ".py",   ".rb",   ".rs",    ".sh",    ".ts",  ".cfg",
    ".cpp", ".css", ".csv",  ".env",  ".hpp",  ".ini",  ".jsx",  ".php",  ".sql",   ".tsx",   ".txt", ".vue",
    ".xml", ".yml", ".html", ".java", ".json", ".scss", ".toml", ".yaml", ".swift", ".svelte"};

// Lower-case suffixes, each beginning with "."; nothing means every file passes.
using FiltreExtensions = std::optional<std::set<std::string>>;

// The last component's part from its last "." on, lower-cased; empty when that "." is the first or
// the last character of the name (".env", "name.") or when there is none.
std::string suffixe(const std::filesystem::path& chemin);

// Null, a text such as "py, .MD" or a list of items (joined with ","). Blank or empty: no filter.
FiltreExtensions parse_extensions(const support::Json& brut);

// True when the path is hidden or one of its components is in IGNORE_DIRS; for files and folders.
bool skip_dir(const std::filesystem::path& chemin);

// A folder, links followed; every system error gives false.
bool safe_is_dir(const std::filesystem::path& chemin);

// Integers, floating-point numbers (truncated toward zero), booleans, and text holding a decimal
// integer (optional sign, surrounding blanks, "_" between digits) become an integer bounded to
// [lo, hi]. Anything else gives `defaut`, not bounded.
long clamp_int(const support::Json& brut, long defaut, long lo, long hi);
// The integer that clamp_int starts from, or nothing when the value does not convert.
std::optional<long> entier_de(const support::Json& brut);

// Calls `visiter` with each regular file (a link to a file counts) below `racine`, at most
// `max_depth` levels down (1: direct children), in the walk's own order, as `racine` / relative
// path. Skipped folders and links to folders are not entered; unreadable folders are passed over.
// Returning false from `visiter` ends the walk. A root that is not a folder yields nothing.
void iter_files(const std::filesystem::path& racine, long max_depth, const FiltreExtensions& filtre,
                const std::function<bool(const std::filesystem::path&)>& visiter);

// The first block of a file, which alone tells whether a file without a text suffix is text.
inline constexpr std::size_t TAILLE_SONDE = 4096;

// Its two halves: the suffix alone decides; or the first bytes in hand (TAILLE_SONDE or more, or the
// whole file) hold no zero byte among their first TAILLE_SONDE.
bool suffixe_texte(const std::filesystem::path& chemin);
bool debut_texte(std::string_view debut);

// Reads at most `limite` bytes from the start of the file into `tampon`, setting `lus` to their
// number. The buffer only grows, so one reused from file to file is not cleared again; bytes past
// `lus` are left over from earlier reads. Returns 0, or the errno of the failure (after a read error
// `lus` counts what was read before it). With `racine`, the file is reached without leaving it
// (EXDEV for a file that leads outside, see confinement.hpp).
int lire_dans(const std::filesystem::path& chemin, std::string& tampon, std::size_t& lus,
              std::size_t limite = std::string::npos, const Racine* racine = nullptr);

// An open file, read into buffers the caller keeps from file to file, as lire_dans reads it; for
// callers that read a file in several steps.
class Lecteur {
 public:
  // With `racine`, the file is reached without leaving it, as lire_dans does.
  Lecteur(const std::filesystem::path& chemin, const Racine* racine);
  Lecteur(const Lecteur&) = delete;
  Lecteur& operator=(const Lecteur&) = delete;
  ~Lecteur();

  // 0, or the errno of the open or of a read that failed.
  int erreur() const { return erreur_; }
  // Reads on, appending at `lus`, until `lus` reaches `limite` or the end; 0 or the errno of the
  // failure. A buffer that holds `limite` bytes is never grown.
  int lire(std::string& tampon, std::size_t& lus, std::size_t limite);
  // Back to the start of the file, to read it again; 0 or the errno of the failure.
  int rembobiner();

 private:
  void grandir(std::string& tampon, std::size_t lus, std::size_t limite);

  int erreur_ = 0;
  int fd_;
  std::size_t prevu_ = 0;
  bool taille_demandee_ = false;
  bool fin_ = false;
};

// The lines of a text: invalid UTF-8 becomes U+FFFD, a byte-order mark stays as U+FEFF, and lines
// end at LF, CR LF, CR, VT, FF, U+001C..U+001E, NEL, U+2028 and U+2029 (ends not kept). A final end
// opens no empty line; an empty text has none.
std::vector<std::string> decouper_lignes(std::string_view texte);
// The length in bytes of the line end that begins at byte `i` (CR LF counts as one), 0 when none does.
// NEL, U+2028 and U+2029 begin with a lead byte no earlier sequence can swallow, so raw bytes and
// decoded text agree.
std::size_t longueur_fin_de_ligne(std::string_view texte, std::size_t i);

// decouper_lignes of the whole file. Throws std::system_error carrying errno when it cannot be read
// (or, with `racine`, when it leads outside).
std::vector<std::string> read_lines(const std::filesystem::path& chemin, const Racine* racine = nullptr);

namespace detail {

// True when a component other than "." and ".." begins with ".".
bool is_hidden(const std::filesystem::path& chemin);

// A suffix in TEXT_EXTENSIONS, or no zero byte in the first 4096 bytes (an empty file is text).
// A file that cannot be read is not text.
bool looks_text(const std::filesystem::path& chemin);

}  // namespace detail

}  // namespace velquin::filesystem::operations
