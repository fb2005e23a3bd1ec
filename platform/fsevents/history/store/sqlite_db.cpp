/*
 * Wraps a SQLite connection, its statements and a write transaction so that destructors release
 * them and failures become exceptions. Failed prepare, step and exec calls go through throwSqlite;
 * a failed open builds its own SqliteError because the handle must still be closed. A Statement
 * goes through bind, step, column reads and reset, and must be destroyed before its Database,
 * since sqlite3_close refuses while a statement is unfinalized.
 */
#include "sqlite_db.h"

#include <cstring>

namespace fsevents {

void throwSqlite(sqlite3 *db, int code) {
  const int extended = db ? sqlite3_extended_errcode(db) : code;
  std::string what =
      std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(code)) + " (" + std::to_string(extended) + ")";
  const int system = db ? sqlite3_system_errno(db) : 0;
  // The low byte is the primary code: 267 & 0xff is 11, SQLITE_CORRUPT. Damage lies in the file's
  // content, so no system error is added to it.
  if (system != 0 && (extended & 0xff) != SQLITE_CORRUPT) what += std::string(": ") + std::strerror(system);
  throw SqliteError(extended, what);
}

Statement::Statement(sqlite3 *db, const char *sql) : db_(db) {
  // A failed prepare leaves statement_ null, so nothing leaks although the destructor does not run
  // when a constructor throws.
  const int code = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
  if (code != SQLITE_OK) throwSqlite(db, code);
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement &Statement::bind(int index, int64_t value) {
  sqlite3_bind_int64(statement_, index, value);
  return *this;
}

Statement &Statement::bind(int index, double value) {
  sqlite3_bind_double(statement_, index, value);
  return *this;
}

Statement &Statement::bind(int index, const std::string &value) {
  sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement &Statement::bindUnchanged(int index, const std::string &value) {
  sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  return *this;
}

Statement &Statement::bindBlob(int index, const std::string &bytes) {
  sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  return *this;
}

bool Statement::step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  // Ends the failed run; sqlite3_reset reports the same error again, so throwSqlite still finds
  // its message.
  sqlite3_reset(statement_);
  throwSqlite(db_, code);
}

void Statement::run() {
  while (step()) {
  }
  reset();
}

void Statement::reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

double Statement::real(int column) const { return sqlite3_column_double(statement_, column); }

// Reads raw bytes, so zero bytes inside a value survive. NULL and empty both give an empty string;
// isNull tells them apart.
std::string Statement::text(int column) const {
  const void *bytes = sqlite3_column_blob(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return bytes ? std::string(static_cast<const char *>(bytes), static_cast<size_t>(size)) : std::string();
}

bool Statement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

Database::Database(const std::string &path, int busyMilliseconds, bool create) {
  // Each connection is used by one thread only: SQLite need not lock it for every call.
  const int code = sqlite3_open_v2(
      path.c_str(), &db_,
      SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (code != SQLITE_OK) {
    // SQLite's "unable to open database file" says nothing of why: the system's error does.
    const int system = db_ ? sqlite3_system_errno(db_) : 0;
    std::string what = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    if (system != 0) what += std::string(": ") + std::strerror(system);
    SqliteError error(db_ ? sqlite3_extended_errcode(db_) : code, what);
    // SQLite usually hands out a handle even when opening fails, and it must be closed. The
    // message belongs to that handle, so it is copied into the error first.
    sqlite3_close(db_);
    throw error;
  }
  sqlite3_busy_timeout(db_, busyMilliseconds);
  sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() { sqlite3_close(db_); }

void Database::exec(const char *sql) {
  const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) throwSqlite(db_, code);
}

// IMMEDIATE takes the write lock at once: two writers that both began by reading could
// otherwise each wait for the other to let go of its read.
Transaction::Transaction(Database &db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  // Not db_.exec, which throws: an exception leaving a destructor would end the process.
  if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  db_.exec("COMMIT");
  // Reached only when COMMIT went through; if it threw, open_ stays true and the destructor rolls
  // back.
  open_ = false;
}

}  // namespace fsevents
