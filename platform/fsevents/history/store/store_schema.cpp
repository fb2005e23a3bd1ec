#include "store_schema.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "store_trust.h"
#include "stored_exclusions.h"

namespace fsevents {

std::array<uint8_t, 16> freshStoreUuid() {
  std::array<uint8_t, 16> bytes{};
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    std::ifstream random("/dev/urandom", std::ios::binary);
    random.read(reinterpret_cast<char *>(bytes.data()), bytes.size());
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return bytes;
}

namespace {

const char *const kSchema = R"(
CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER) WITHOUT ROWID;
CREATE TABLE uuid(bytes BLOB NOT NULL);
CREATE TABLE events(id INTEGER PRIMARY KEY, time REAL, path TEXT, flags INTEGER, inode INTEGER, recorder INTEGER);
CREATE TABLE times(millisecond INTEGER PRIMARY KEY, last_id INTEGER);
CREATE TABLE recordings(row INTEGER PRIMARY KEY, recorder INTEGER, pid INTEGER, boot TEXT, start_ticks INTEGER,
                        root TEXT, exclusions BLOB, start_after INTEGER, last_id INTEGER, last_time REAL,
                        ended INTEGER);
CREATE TABLE snapshots(row INTEGER PRIMARY KEY, root TEXT, tag INTEGER, entries INTEGER);
CREATE TABLE snapshot_chunks(snapshot INTEGER, seq INTEGER, data BLOB, PRIMARY KEY(snapshot, seq)) WITHOUT ROWID;
)";

// What the store reads and writes of each table: a statement over them prepares only when every
// one is there.
const char *const kColumnsUsed[] = {
    "SELECT key, value FROM meta",
    "SELECT bytes FROM uuid",
    "SELECT id, time, path, flags, inode, recorder FROM events",
    "SELECT millisecond, last_id FROM times",
    "SELECT row, recorder, pid, boot, start_ticks, root, exclusions, start_after, last_id, last_time, ended FROM "
    "recordings",
    "SELECT row, root, tag, entries FROM snapshots",
    "SELECT snapshot, seq, data FROM snapshot_chunks",
};
const char *const kMetaKeys[] = {"known_after", "dropped_through", "dropped_time", "snapshots_dropped_through",
                                 "event_count"};

int64_t integerOf(Database &db, const char *sql) {
  auto query = db.prepare(sql);
  return query->step() ? query->integer(0) : 0;
}

// Changing the journal mode takes the whole file and, unlike other statements, does not wait
// for the busy timeout: two processes opening the store at once would otherwise fail.
void enterWalMode(Database &db) {
  for (int attempt = 0;; ++attempt) {
    try {
      db.exec("PRAGMA journal_mode=WAL");
      return;
    } catch (const SqliteError &error) {
      if ((error.code() & 0xff) != SQLITE_BUSY || attempt * 10 >= kStoreBusyMilliseconds) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

void fillNewStore(Database &db, FSEventStreamEventId currentId, bool afterReset) {
  Transaction transaction(db);
  db.exec(kSchema);
  setMeta(db, "known_after", static_cast<int64_t>(currentId));
  setMeta(db, "dropped_through", afterReset ? static_cast<int64_t>(currentId) : 0);
  setMeta(db, "dropped_time", afterReset ? static_cast<int64_t>(CFAbsoluteTimeGetCurrent() * 1e6) : 0);
  setMeta(db, "snapshots_dropped_through", 0);
  setMeta(db, "event_count", 0);
  const auto bytes = freshStoreUuid();
  db.prepare("INSERT INTO uuid(bytes) VALUES(?)")->bindBlob(1, std::string(bytes.begin(), bytes.end())).run();
  db.exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  transaction.commit();
}

// SQLite's own check reads every page; once per process for a file as it stands is enough (a
// store is opened again for each class-level question).
void quickCheck(Database &db, const std::string &file) {
  struct stat status {};
  stat(file.c_str(), &status);
  using Key = std::tuple<dev_t, ino_t, off_t, int64_t>;
  const Key key{status.st_dev, status.st_ino, status.st_size,
                status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec};
  static std::mutex &mutex = *new std::mutex;
  static std::set<Key> &checked = *new std::set<Key>;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (checked.count(key)) return;
  }
  auto check = db.prepare("PRAGMA quick_check(1)");
  const std::string verdict = check->step() ? check->text(0) : std::string();
  check.reset();
  if (verdict != "ok") throw SqliteError::damage("SQLite's check of the file fails: " + verdict);
  std::lock_guard<std::mutex> lock(mutex);
  checked.insert(key);
}

void checkTables(Database &db) {
  for (const char *columns : kColumnsUsed) {
    try {
      db.prepare(columns);
    } catch (const SqliteError &error) {
      throw SqliteError::damage(std::string("its tables are not a store's (") + error.what() + ")");
    }
  }
  auto meta = db.prepare("SELECT 1 FROM meta WHERE key = ?");
  for (const char *key : kMetaKeys) {
    if (!meta->bind(1, std::string(key)).step()) throw SqliteError::damage(std::string("its meta lacks ") + key);
    meta->reset();
  }
  if (integerOf(db, "SELECT count(*) FROM uuid") != 1) throw SqliteError::damage("it has no single UUID");
}

std::vector<std::string> splitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The first layout joined exclusions by newlines; its snapshot chunks are read as they are.
void upgradeFirstLayout(Database &db) {
  Transaction transaction(db);
  if (integerOf(db, "PRAGMA user_version") != 0) return;
  std::vector<std::pair<int64_t, std::string>> rows;
  auto read = db.prepare("SELECT row, exclusions FROM recordings");
  while (read->step()) rows.emplace_back(read->integer(0), read->text(1));
  read.reset();
  auto write = db.prepare("UPDATE recordings SET exclusions = ? WHERE row = ?");
  for (const auto &row : rows) write->bindBlob(1, encodeExclusions(splitLines(row.second))).bind(2, row.first).run();
  db.exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  transaction.commit();
}

}  // namespace

void setMeta(Database &db, const char *key, int64_t value) {
  db.prepare("INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)")->bind(1, std::string(key)).bind(2, value).run();
}

void makeStoreFile(const std::string &file, FSEventStreamEventId currentId, bool afterReset) {
  struct stat status {};
  if (lstat(file.c_str(), &status) == 0 || errno != ENOENT) return;
  // Of this thread: a process's writer and worker may both make the store at once.
  const std::string making = file + ".new-" + std::to_string(getpid()) + "-" + std::to_string(gettid());
  for (const char *beside : {"", "-wal", "-shm", "-journal"}) unlink((making + beside).c_str());
  checkPrivateFile(making);
  {
    Database db(making, kStoreBusyMilliseconds, false);
    db.exec("PRAGMA journal_mode=WAL");
    fillNewStore(db, currentId, afterReset);
  }
  // The last connection's close wrote everything into the file. Linked, not renamed: a store
  // that another process made meanwhile stays.
  const bool placed = link(making.c_str(), file.c_str()) == 0;
  const int error = errno;
  for (const char *beside : {"", "-wal", "-shm"}) unlink((making + beside).c_str());
  if (!placed && error != EEXIST)
    throw SqliteError(SQLITE_CANTOPEN, "cannot make " + file + ": " + std::strerror(error));
}

void openSchema(Database &db, const std::string &file, bool checkPages) {
  if (integerOf(db, "PRAGMA page_count") == 0) throw SqliteError::damage("the file is empty");
  enterWalMode(db);
  // In WAL mode a commit is safe from a killed process at once; NORMAL leaves only the last
  // commits before a power cut at risk, never the file's soundness.
  db.exec("PRAGMA synchronous=NORMAL");
  if (checkPages) quickCheck(db, file);
  checkTables(db);
  const int64_t version = integerOf(db, "PRAGMA user_version");
  if (version == 0)
    upgradeFirstLayout(db);
  else if (version != kSchemaVersion)
    throw SqliteError::damage("its schema version is " + std::to_string(version) + ", not " +
                              std::to_string(kSchemaVersion));
}

}  // namespace fsevents
