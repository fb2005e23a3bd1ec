// SQLite behind RAII: a connection and its statements. Failures throw SqliteError with SQLite's
// own code and message, so a store can tell a busy or full disk from a damaged file.
#ifndef FSEVENTS_STANDIN_STORE_SQLITE_DB_H
#define FSEVENTS_STANDIN_STORE_SQLITE_DB_H

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace fsevents {

class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string &what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }
  // The file is not a database, or its pages do not hold together.
  bool damaged() const { return (code_ & 0xff) == SQLITE_CORRUPT || (code_ & 0xff) == SQLITE_NOTADB; }
  static SqliteError damage(const std::string &what) { return SqliteError(SQLITE_CORRUPT, what); }

 private:
  int code_;
};

class Statement {
 public:
  Statement(sqlite3 *db, const char *sql);
  ~Statement();
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;

  Statement &bind(int index, int64_t value);
  Statement &bind(int index, double value);
  Statement &bind(int index, const std::string &value);
  // Text that stays as it is until the statement has run: not copied.
  Statement &bindUnchanged(int index, const std::string &value);
  Statement &bindBlob(int index, const std::string &bytes);
  // Whether a row is ready; false when the statement has finished.
  bool step();
  // Runs the statement to its end and makes it ready for new bindings.
  void run();
  void reset();

  int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  bool isNull(int column) const;

 private:
  sqlite3 *db_;
  sqlite3_stmt *statement_ = nullptr;
};

class Database {
 public:
  // Opens the file (making it when `create`), never through a symbolic link; waits up to
  // `busyMilliseconds` for other writers.
  Database(const std::string &path, int busyMilliseconds, bool create);
  ~Database();
  Database(const Database &) = delete;
  Database &operator=(const Database &) = delete;

  void exec(const char *sql);
  std::unique_ptr<Statement> prepare(const char *sql) { return std::make_unique<Statement>(db_, sql); }
  sqlite3 *handle() const { return db_; }

 private:
  sqlite3 *db_ = nullptr;
};

// Commits at the end of its scope unless `commit` ran; rolls back when left by an exception.
class Transaction {
 public:
  explicit Transaction(Database &db);
  ~Transaction();
  void commit();

 private:
  Database &db_;
  bool open_ = true;
};

[[noreturn]] void throwSqlite(sqlite3 *db, int code);

}  // namespace fsevents

#endif
