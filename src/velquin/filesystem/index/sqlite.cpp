/*
 * Wraps SQLite's C calls in objects whose destructors release what they hold, and turns failing
 * result codes into ErreurIndex. Statements and transactions keep a reference to their connection,
 * so they must be destroyed before it. A statement goes through binding, stepping, reading
 * columns, then a reset before it is bound again.
 */
#include "velquin/filesystem/index/sqlite.hpp"

#include <sqlite3.h>

#include <climits>

namespace velquin::filesystem::index {

ErreurIndex::ErreurIndex(const std::string& message, int code) : std::runtime_error(message), code_(code) {}

// With extended codes on, 513 (SQLITE_ERROR_RETRY) still counts: 513 & 0xFF is 1, SQLITE_ERROR.
bool ErreurIndex::erreur_de_requete() const { return code_primaire() == SQLITE_ERROR; }

Connexion::Connexion(const std::filesystem::path& fichier, std::chrono::milliseconds attente) {
  // Each connection serves one thread: SQLite's per-connection mutexes would only cost time.
  const int code = sqlite3_open_v2(
      fichier.c_str(), &base_,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (code != SQLITE_OK) {
    // Copied before the close below, which frees the handle that owns the message. The destructor
    // does not run when a constructor throws, hence the explicit close.
    const std::string message = base_ ? sqlite3_errmsg(base_) : sqlite3_errstr(code);
    sqlite3_close(base_);
    throw ErreurIndex(message, code);
  }
  sqlite3_extended_result_codes(base_, 1);
  const auto ms = attente.count();
  sqlite3_busy_timeout(base_, ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
}

// SQLite refuses to close a connection that still has unfinalized statements.
Connexion::~Connexion() { sqlite3_close(base_); }

void Connexion::executer(const char* sql) {
  const int code = sqlite3_exec(base_, sql, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) echouer(code);
}

void Connexion::echouer(int code) const { throw ErreurIndex(sqlite3_errmsg(base_), code); }

Requete::Requete(Connexion& connexion, std::string_view sql) : connexion_(connexion) {
  const int code =
      sqlite3_prepare_v2(connexion.brut(), sql.data(), static_cast<int>(sql.size()), &requete_, nullptr);
  if (code != SQLITE_OK) connexion.echouer(code);
}

Requete::~Requete() { sqlite3_finalize(requete_); }

Requete& Requete::lier(int numero, std::string_view texte) {
  // An empty view may hold a null pointer, which SQLite would bind as NULL instead of an empty
  // text.
  const int code = sqlite3_bind_text64(requete_, numero, texte.empty() ? "" : texte.data(), texte.size(),
                                       SQLITE_STATIC, SQLITE_UTF8);
  if (code != SQLITE_OK) connexion_.echouer(code);
  return *this;
}

Requete& Requete::lier(int numero, std::int64_t valeur) {
  const int code = sqlite3_bind_int64(requete_, numero, valeur);
  if (code != SQLITE_OK) connexion_.echouer(code);
  return *this;
}

bool Requete::ligne() {
  const int code = sqlite3_step(requete_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  connexion_.echouer(code);
}

std::string_view Requete::texte(int colonne) const {
  const auto* octets = reinterpret_cast<const char*>(sqlite3_column_text(requete_, colonne));
  if (!octets) return {};
  // The size is asked for after the text, since sqlite3_column_text may convert the value and
  // change its length.
  return {octets, static_cast<std::size_t>(sqlite3_column_bytes(requete_, colonne))};
}

void Requete::reinitialiser() {
  // The outcome of the last step was already reported by ligne(); reset only repeats it.
  sqlite3_reset(requete_);
  // A reset alone keeps the bindings, and so the pointers to the caller's texts.
  sqlite3_clear_bindings(requete_);
}

Transaction::Transaction(Connexion& connexion) : connexion_(connexion) {
  connexion.executer("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  // A failed statement may already have ended the transaction (SQLITE_FULL, SQLITE_IOERR ...).
  if (!validee_ && !sqlite3_get_autocommit(connexion_.brut()))
    sqlite3_exec(connexion_.brut(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::valider() {
  connexion_.executer("COMMIT");
  // Reached only when COMMIT succeeds; if it throws, the destructor rolls back a transaction still
  // open.
  validee_ = true;
}

}  // namespace velquin::filesystem::index
