#pragma once
// A thin layer over SQLite for the full-text index: a connection that closes itself, prepared
// statements with bound parameters, and a write transaction that rolls back unless committed.
//
// A connection and its statements belong to one thread at a time; other threads open their own
// connections to the same file, and SQLite's file locks, waited for up to the busy timeout,
// serialise the writers. Every failure is thrown as ErreurIndex with SQLite's own message.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace velquin::filesystem::index {

class ErreurIndex : public std::runtime_error {
 public:
  // `code`: SQLite's extended result code, or 0 for a failure outside SQLite.
  ErreurIndex(const std::string& message, int code);
  // The primary result code (SQLITE_ERROR, SQLITE_BUSY, ...), without the extended bits.
  int code_primaire() const { return code_ & 0xFF; }
  // SQLITE_ERROR itself: what FTS5 reports for a query expression it cannot parse.
  bool erreur_de_requete() const;

 private:
  int code_;
};

class Connexion {
 public:
  // Opens (creating it when absent) the database file for reading and writing. `attente`: how long a
  // statement waits for another connection's lock before failing with "database is locked".
  Connexion(const std::filesystem::path& fichier, std::chrono::milliseconds attente);
  ~Connexion();
  Connexion(const Connexion&) = delete;
  Connexion& operator=(const Connexion&) = delete;

  // Runs statements that take no parameters and whose rows, if any, are not wanted.
  void executer(const char* sql);

  [[noreturn]] void echouer(int code) const;
  sqlite3* brut() const { return base_; }

 private:
  sqlite3* base_ = nullptr;
};

class Requete {
 public:
  Requete(Connexion& connexion, std::string_view sql);
  ~Requete();
  Requete(const Requete&) = delete;
  Requete& operator=(const Requete&) = delete;

  // Parameters are numbered from 1. A bound text is not copied: it must stay alive and unchanged
  // until the next reinitialiser(), or until the statement goes.
  Requete& lier(int numero, std::string_view texte);
  Requete& lier(int numero, std::int64_t valeur);

  // One step: true when a row is ready, false when the statement is done.
  bool ligne();
  // A column of the current row as text; empty for NULL. Valid until the next step or reset.
  std::string_view texte(int colonne) const;
  // Ready to run again, with its parameters unbound.
  void reinitialiser();

 private:
  Connexion& connexion_;
  sqlite3_stmt* requete_ = nullptr;
};

// BEGIN IMMEDIATE: the write lock is taken at once, so that a transaction never has to upgrade a read
// lock, which SQLite refuses at once rather than wait for (the other writer may be waiting for us).
class Transaction {
 public:
  explicit Transaction(Connexion& connexion);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void valider();

 private:
  Connexion& connexion_;
  bool validee_ = false;
};

}  // namespace velquin::filesystem::index
