#include "velquin/filesystem/index/fts.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <system_error>
#include <utility>

#include "velquin/filesystem/index/decoupage.hpp"
#include "velquin/filesystem/operations/confinement.hpp"
#include "velquin/filesystem/operations/parcours.hpp"
#include "velquin/filesystem/operations/resoudre.hpp"
#include "velquin/support/regex.hpp"
#include "velquin/support/texte_unicode.hpp"
#include "velquin/support/travaux_ordonnes.hpp"

namespace velquin::filesystem::index {

namespace {

namespace fs = std::filesystem;
using support::Json;

constexpr const char* CREATION_DOCS =
    "CREATE VIRTUAL TABLE IF NOT EXISTS docs USING fts5(path, symbols, body, tokenize='porter unicode61')";
// The tokenizer that option names, and its arguments.
constexpr const char* DECOUPEUR = "porter";
const std::vector<std::string>& arguments_decoupeur() {
  static const std::vector<std::string> arguments{"unicode61"};
  return arguments;
}
// FTS5 keeps the terms of the rows inserted in memory up to this size before writing them out as a
// segment, then merges segments as they pile up. At the default of 1 MB a rebuild spends a quarter
// of its instructions merging; at 16 MB it writes few, large segments, for a peak of some 40 MB.
constexpr const char* TAMPON_FTS = "INSERT INTO docs(docs, rank) VALUES ('hashsize', 16777216)";
// Pages of 16 KiB rather than 4: a rebuild writes a file half again as large as the text it
// indexes, and a quarter as many pages to write takes a tenth off its time. Only a file being made
// takes it.
constexpr const char* TAILLE_PAGE = "PRAGMA page_size = 16384";
constexpr const char* CREATION_META = "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT)";
constexpr std::string_view INSERTION = "INSERT INTO docs(path, symbols, body) VALUES (?, ?, ?)";
// Equality alone would read every row of the table; the phrase query finds the few candidates.
constexpr std::string_view SUPPRESSION = "DELETE FROM docs WHERE docs MATCH ? AND path = ?";
constexpr std::string_view COMPLET =
    "SELECT EXISTS (SELECT 1 FROM meta WHERE key = 'complet') AND EXISTS (SELECT 1 FROM docs)";
constexpr const char* MARQUER_COMPLET = "INSERT OR REPLACE INTO meta(key, value) VALUES ('complet', '1')";
constexpr std::string_view RECHERCHE_FTS =
    "SELECT path, symbols, snippet(docs, 2, '«', '»', '…', 24) AS snip FROM docs WHERE docs MATCH ? LIMIT ?";
constexpr std::string_view RECHERCHE_LIKE =
    "SELECT path, symbols, substr(body, 1, 160) AS snip FROM docs "
    "WHERE path LIKE ? OR symbols LIKE ? OR body LIKE ? LIMIT ?";

constexpr std::size_t LOTS_EN_AVANCE = 4;  // per pool thread
constexpr std::size_t MAX_SYMBOLES = 80;
constexpr std::size_t MAX_TERMES = 12;
constexpr std::size_t COUPE_SYMBOLES = 200;
constexpr std::size_t COUPE_EXTRAIT = 240;
constexpr long LIMITE_DEFAUT = 20;

const support::Regex& motif_symbole() {
  static const support::Regex motif(SYMBOLE, support::Regex::multiligne);
  return motif;
}

const support::Regex& motif_terme() {
  static const support::Regex motif("[A-Za-z0-9_./-]+");
  return motif;
}

// Group `groupe` of each of the first `maximum` matches, left to right.
std::vector<std::string_view> premieres(const support::Regex& motif, std::size_t groupe,
                                        std::string_view texte, std::size_t maximum) {
  std::vector<std::string_view> trouves;
  for (std::size_t pos = 0; trouves.size() < maximum;) {
    const auto correspondance = motif.chercher(texte, pos);
    if (!correspondance) break;
    trouves.push_back(*correspondance->groupe(texte, groupe));
    pos = correspondance->fin;
  }
  return trouves;
}

// An FTS5 string holds a `"` as two.
std::string guillemets_doubles(std::string_view texte) {
  std::string resultat;
  resultat.reserve(texte.size());
  for (const char c : texte) {
    if (c == '"') resultat += '"';
    resultat += c;
  }
  return resultat;
}

std::string symboles_de(std::string_view texte) {
  std::string joints;
  for (const auto nom : premieres(motif_symbole(), 1, texte, MAX_SYMBOLES)) {
    if (!joints.empty()) joints += ' ';
    joints += nom;
  }
  return joints;
}

bool ascii(std::string_view texte) {
  // No early exit: the whole loop vectorises, and texts are at most MAX_FICHIER bytes.
  unsigned char bits = 0;
  for (const char c : texte) bits |= static_cast<unsigned char>(c);
  return bits < 0x80;
}

bool dossier_ignore(std::string_view nom) {
  return std::find(IGNORE_DIRS_INDEX.begin(), IGNORE_DIRS_INDEX.end(), nom) != IGNORE_DIRS_INDEX.end();
}

bool suffixe_indexe(const fs::path& chemin) {
  const std::string suffixe = operations::suffixe(chemin);
  return std::find(EXTENSIONS_INDEX.begin(), EXTENSIONS_INDEX.end(), suffixe) != EXTENSIONS_INDEX.end();
}

// Strictly below `racine`, both absolute and resolved.
bool sous(const fs::path& chemin, const fs::path& racine) {
  const auto [r, c] = std::mismatch(racine.begin(), racine.end(), chemin.begin(), chemin.end());
  return r == racine.end() && c != chemin.end();
}

// The row's path: relative, and valid UTF-8 whatever bytes the file name holds.
std::string relatif(const fs::path& chemin, const fs::path& racine) {
  return support::reparer_utf8(chemin.lexically_relative(racine).native());
}

// Calls `visiter(file, is_link)` with each regular file below `racine` (a link to a file counts).
// Ignored folders and links to folders are not entered; unreadable folders are passed over.
template <typename Visiter>
void parcourir(const fs::path& racine, Visiter&& visiter) {
  std::vector<fs::path> a_parcourir{racine};
  while (!a_parcourir.empty()) {
    const fs::path dossier = std::move(a_parcourir.back());
    a_parcourir.pop_back();
    std::error_code erreur;
    for (fs::directory_iterator it(dossier, erreur), fin; !erreur && it != fin; it.increment(erreur)) {
      std::error_code ignoree;
      const bool lien = it->is_symlink(ignoree);
      if (!lien && it->is_directory(ignoree)) {
        if (!dossier_ignore(it->path().filename().native())) a_parcourir.push_back(it->path());
      } else if (it->is_regular_file(ignoree)) {
        visiter(it->path(), lien);
      }
    }
  }
}

// Opening a connection makes the schema when it is absent.
struct Base : Connexion {
  Base(const fs::path& fichier, std::chrono::milliseconds attente) : Connexion(fichier, attente) {
    executer(TAILLE_PAGE);
    executer(CREATION_DOCS);
    executer(CREATION_META);
  }
};

// A row ready for insertion, with the tokens of its three texts when they were made beforehand.
struct Ligne {
  std::string chemin;
  std::string symboles;
  std::string texte;
  std::array<std::optional<Jetons>, 3> jetons;

  std::vector<std::pair<std::string_view, const Jetons*>> textes() const {
    const auto paire = [](const std::string& valeur, const std::optional<Jetons>& faits) {
      return std::pair<std::string_view, const Jetons*>(valeur, faits ? &*faits : nullptr);
    };
    return {paire(chemin, jetons[0]), paire(symboles, jetons[1]), paire(texte, jetons[2])};
  }
};

// The row of the file under `ligne` when it qualifies. `lien`: the file may lead anywhere, and only
// the confined read below tells; its size is not known beforehand. The text is read into the row's
// own string, which then travels to the writer without a copy.
std::optional<Ligne> preparer(const fs::path& chemin, std::string ligne, bool lien,
                              const operations::Racine& racine) {
  if (!suffixe_indexe(chemin)) return std::nullopt;
  struct stat infos {};
  if (!lien && (::lstat(chemin.c_str(), &infos) != 0 || !S_ISREG(infos.st_mode) ||
                static_cast<std::uintmax_t>(infos.st_size) > MAX_FICHIER))
    return std::nullopt;
  // One byte past the limit tells a file that grew since lstat(), or a large one behind a link.
  std::string texte;
  std::size_t lus = 0;
  if (operations::lire_dans(chemin, texte, lus, MAX_FICHIER + 1, &racine) != 0 || lus > MAX_FICHIER)
    return std::nullopt;
  texte.resize(lus);
  if (!ascii(texte)) texte = support::reparer_utf8(texte);
  std::string symboles = symboles_de(texte);
  return Ligne{std::move(ligne), std::move(symboles), std::move(texte), {}};
}

// Inserts rows with one statement, reused from row to row.
class Insertion {
 public:
  explicit Insertion(Connexion& connexion) : requete_(connexion, INSERTION) {}

  void inserer(const Ligne& ligne) {
    requete_.lier(1, ligne.chemin).lier(2, ligne.symboles).lier(3, ligne.texte);
    requete_.ligne();
    requete_.reinitialiser();
  }

 private:
  Requete requete_;
};

bool est_complet(Connexion& connexion) {
  Requete complet(connexion, COMPLET);
  return complet.ligne() && complet.texte(0) == "1";
}

long limite_de(const Json& limit) {
  const long valeur = operations::clamp_int(limit, 0, LONG_MIN, LONG_MAX);
  return valeur == 0 ? LIMITE_DEFAUT : std::clamp(valeur, 1L, MAX_HITS);
}

Json correspondances(Requete& requete) {
  Json matches = Json::array();
  while (requete.ligne()) {
    matches.push_back(Json{{"path", std::string(requete.texte(0))},
                           {"symbols", support::premiers(requete.texte(1), COUPE_SYMBOLES)},
                           {"snippet", support::premiers(requete.texte(2), COUPE_EXTRAIT)}});
  }
  return matches;
}

Json chercher(Connexion& connexion, const std::string& query, long limite) {
  const std::string expression = detail::fts_query(query);
  Requete fts(connexion, RECHERCHE_FTS);
  fts.lier(1, expression).lier(2, std::int64_t{limite});
  try {
    return correspondances(fts);
  } catch (const ErreurIndex& erreur) {
    // FTS5 reports an expression it cannot parse as a plain SQLITE_ERROR; a lock, a damaged file or
    // a failed read have codes of their own and must reach the caller.
    if (!erreur.erreur_de_requete()) throw;
  }
  const std::string motif = "%" + query + "%";
  Requete like(connexion, RECHERCHE_LIKE);
  like.lier(1, motif).lier(2, motif).lier(3, motif).lier(4, std::int64_t{limite});
  return correspondances(like);
}

}  // namespace

fs::path chemin_index(const fs::path& workspace) { return workspace / ".velquin" / "index" / "fts.sqlite"; }

std::string detail::fts_query(std::string_view query) {
  const auto termes = premieres(motif_terme(), 0, query, MAX_TERMES);
  if (termes.empty()) return guillemets_doubles(query);
  std::string expression;
  for (const auto terme : termes) {
    if (!expression.empty()) expression += " OR ";
    expression += '"';
    expression += terme;  // no `"` among the term characters
    expression += '"';
  }
  return expression;
}

IndexFTS::IndexFTS(const fs::path& workspace, std::chrono::milliseconds attente)
    : workspace_(operations::resoudre_absolu(workspace)), base_(chemin_index(workspace_)), attente_(attente) {
  // Made without following any link, and the database opened without following one either: a
  // .velquin or index folder that is a link must not put the index elsewhere.
  const int erreur = operations::Racine(workspace_)
                         .creer_dossiers_sans_liens(base_.parent_path().lexically_relative(workspace_));
  if (erreur != 0) {
    throw ErreurIndex("impossible de créer le dossier de l'index " + base_.parent_path().string() + " : " +
                          std::generic_category().message(erreur),
                      0);
  }
  Base connexion(base_, attente_);
}

std::size_t IndexFTS::indexer_tout(Connexion& connexion) const {
  const std::size_t fils = support::fils_par_coeur();
  // Before the table is made again, so that it takes the stand-in tokenizer.
  DecoupageParallele decoupage(connexion, DECOUPEUR, arguments_decoupeur(), fils);
  // Emptied by dropping: deleting the rows one by one would tokenise every old text again to take it
  // out of the index, which doubles the time of a rebuild.
  connexion.executer("DROP TABLE docs");
  connexion.executer(CREATION_DOCS);
  connexion.executer(TAMPON_FTS);
  const operations::Racine racine(workspace_);
  Insertion insertion(connexion);
  std::size_t indexes = 0;
  // Files are read, their symbols found and their texts tokenized on the pool; SQLite takes one
  // writer, this thread, and gets the rows in walk order, as a single loop would insert them.
  support::TravauxOrdonnes<std::pair<fs::path, bool>, std::optional<Ligne>> pool(
      fils, support::TAILLE_LOT_FICHIERS,
      [&](std::size_t fil, const std::pair<fs::path, bool>& fichier) {
        auto ligne = preparer(fichier.first, relatif(fichier.first, workspace_), fichier.second, racine);
        if (ligne) {
          ligne->jetons = {decoupage.decouper(fil, ligne->chemin), decoupage.decouper(fil, ligne->symboles),
                           decoupage.decouper(fil, ligne->texte)};
        }
        return ligne;
      },
      [&](std::optional<Ligne>& ligne) {
        if (ligne) {
          decoupage.attendre(ligne->textes());
          insertion.inserer(*ligne);
          decoupage.attendre({});
          ++indexes;
        }
        return true;
      },
      // The one writer is what limits a rebuild: a longer window would only hold more rows, each
      // with its tokens, waiting for it.
      LOTS_EN_AVANCE);
  parcourir(workspace_, [&](const fs::path& chemin, bool lien) { pool.ajouter({chemin, lien}); });
  pool.terminer();
  connexion.executer(MARQUER_COMPLET);
  return indexes;
}

void IndexFTS::completer(Connexion& connexion) const {
  if (est_complet(connexion)) return;
  Transaction transaction(connexion);
  // Another search may have completed it while this one waited for the write lock.
  if (!est_complet(connexion)) indexer_tout(connexion);
  transaction.valider();
}

Json IndexFTS::rebuild() const {
  Base connexion(base_, attente_);
  Transaction transaction(connexion);
  const std::size_t indexes = indexer_tout(connexion);
  transaction.valider();
  return Json{{"indexed", indexes}, {"path", base_.lexically_relative(workspace_).string()}};
}

Json IndexFTS::update_paths(const std::vector<std::string>& chemins) const {
  Base connexion(base_, attente_);
  Transaction transaction(connexion);
  Requete suppression(connexion, SUPPRESSION);
  const operations::Racine racine(workspace_);
  Insertion insertion(connexion);
  std::size_t mis_a_jour = 0;
  for (const auto& chemin : chemins) {
    // No file name holds a zero byte; the system would read the name only up to it.
    if (chemin.find('\0') != std::string::npos) continue;
    // Every link followed, dangling ones included: what remains below the workspace is its own.
    const auto absolu = racine.dedans(operations::resolve(chemin, workspace_));
    if (!absolu || !sous(*absolu, workspace_)) continue;
    const std::string ligne = relatif(*absolu, workspace_);
    const std::string phrase = "path : \"" + guillemets_doubles(ligne) + "\"";
    suppression.lier(1, phrase).lier(2, ligne);
    suppression.ligne();
    suppression.reinitialiser();
    if (const auto prete = preparer(*absolu, ligne, false, racine)) {
      insertion.inserer(*prete);
      ++mis_a_jour;
    }
  }
  transaction.valider();
  return Json{{"updated", mis_a_jour}};
}

Json IndexFTS::search(const std::string& query, const Json& limit) const {
  const std::string requete = support::rogner(query);
  if (requete.empty()) return Json{{"error", "query vide"}, {"matches", Json::array()}};
  const long limite = limite_de(limit);
  Base connexion(base_, attente_);
  completer(connexion);
  Json matches = chercher(connexion, requete, limite);
  const std::size_t nombre = matches.size();
  return Json{{"query", requete}, {"matches", std::move(matches)}, {"count", nombre}};
}

}  // namespace velquin::filesystem::index
