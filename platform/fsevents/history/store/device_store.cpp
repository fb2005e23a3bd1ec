/*
 * Keeps events, watch periods and tree snapshots in one SQLite file and answers history queries
 * from it. Construction opens the file, and on damage sets it aside and tries once more with a new
 * one. Inserting events also updates the `times` table and the event count, which the time query
 * and the cap then read instead of scanning the events. The cap, snapshot rotation and purges
 * delete old rows and raise marks in `meta` that tell how far history is gone; `dropped_through`
 * also filters later inserts. Methods of several statements begin no transaction here, so a caller
 * that needs them to apply as a unit must supply one.
 */
#include "device_store.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "log_line.h"
#include "paths.h"
#include "process_start.h"
#include "store_schema.h"
#include "store_trust.h"
#include "stored_exclusions.h"

namespace fsevents {
namespace {

constexpr size_t kSnapshotChunkBytes = 1 << 20;
const std::string kInsertEvents = "INSERT OR IGNORE INTO events(id, time, path, flags, inode, recorder) VALUES";
// Six parameters, the stride by which insertRows numbers them: change both together.
const std::string kEventRow = "(?,?,?,?,?,?)";

// Milliseconds since 2001, as the `times` table counts them.
int64_t millisecondOf(CFAbsoluteTime time) { return static_cast<int64_t>(std::floor(time * 1000)); }

// The kernel makes a new value at each boot, so a pid and start time stored before a restart
// cannot pass for a process of this boot. Empty if the file cannot be read.
std::string bootId() {
  std::ifstream file("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(file, id);
  return id;
}

// Paths at or under `root`, as a range of the text order: "/r" itself, then "/r/" up to "/r0".
std::pair<std::string, std::string> pathRange(const std::string &root) {
  // Appending a slash to "/" would give "//" and miss "/a", so "/" itself is the lower bound. '0'
  // is the character right after '/', which puts every absolute path below "0".
  if (root == "/") return {"/", "0"};
  return {root + "/", root + "0"};
}

}  // namespace

RecorderSession RecorderSession::current() {
  int64_t id = 0;
  // Without random bytes the id is made of the pid in the upper 32 bits and the clock's seconds
  // below them.
  if (getrandom(&id, sizeof id, 0) != sizeof id) id = static_cast<int64_t>(getpid()) << 32 | time(nullptr);
  const pid_t pid = getpid();
  // The mask clears the sign bit, so a session id is never negative.
  return {id & INT64_MAX, pid, bootId(), startTicksOf(pid)};
}

// A pid can be reused, so the boot and the start ticks must match as well. Stored start ticks of 0
// never count as running, even if the lookup yields 0 too.
bool RecorderSession::running(pid_t pid, const std::string &boot, uint64_t startTicks) {
  return boot == bootId() && startTicks != 0 && startTicksOf(pid) == startTicks;
}

DeviceStore::DeviceStore(const std::string &file, FSEventStreamEventId currentId, bool checkPages) : file_(file) {
  for (int attempt = 0;; ++attempt) {
    try {
      open(currentId, checkPages);
      return;
    } catch (const SqliteError &error) {
      // Only damage on the first attempt is handled here; any other error, or damage again in the
      // new file, goes to the caller.
      if (!error.damaged() || attempt > 0) throw;
      logLine(
          "event store %s is damaged (%s); it is set aside as %s.damaged and a new one started: its history is lost",
          file_.c_str(), error.what(), file_.c_str());
      // The statements go before the connection they were prepared on: SQLite does not fully close
      // a connection while statements on it remain, and the files are renamed next.
      for (std::unique_ptr<Statement> *statement :
           {&insertEvent_, &insertEvents_, &countEvents_, &markRecording_, &readMeta_, &timeBefore_, &markTime_})
        statement->reset();
      db_.reset();
      setAside();
      wasReset_ = true;
    }
  }
}

void DeviceStore::open(FSEventStreamEventId currentId, bool checkPages) {
  // A store appears under its name whole, so a file there without its tables is damage.
  makeStoreFile(file_, currentId, wasReset_);
  checkPrivateFile(file_);
  db_ = std::make_unique<Database>(file_, kStoreBusyMilliseconds, false);
  struct stat status {};
  // Taken before openSchema, whose damage error leads to setAside: that renames the file only
  // while its name still leads to this inode.
  if (lstat(file_.c_str(), &status) == 0) inode_ = status.st_ino;
  openSchema(*db_, file_, checkPages);
  // Those that run with every batch, made once.
  insertEvent_ = db_->prepare((kInsertEvents + kEventRow).c_str());
  // Rows in one statement keep its cursor where the last one went: ids only rise.
  std::string many = kInsertEvents + kEventRow;
  // Counts from 1 because the text already holds one row; the statement ends up with exactly
  // kEventsPerInsert rows.
  for (size_t row = 1; row < kEventsPerInsert; ++row) many += "," + kEventRow;
  insertEvents_ = db_->prepare(many.c_str());
  countEvents_ = db_->prepare("UPDATE meta SET value = value + ? WHERE key = 'event_count'");
  markRecording_ = db_->prepare("UPDATE recordings SET last_id = max(last_id, ?), last_time = ? WHERE row = ?");
  readMeta_ = db_->prepare("SELECT value FROM meta WHERE key = ?");
  // Includes the given millisecond, unlike the query in lastIdBefore, so that a later batch
  // falling in the same millisecond sees what an earlier one stored there.
  timeBefore_ = db_->prepare("SELECT last_id FROM times WHERE millisecond <= ? ORDER BY millisecond DESC LIMIT 1");
  markTime_ = db_->prepare(
      "INSERT INTO times(millisecond, last_id) VALUES(?, ?) ON CONFLICT(millisecond) DO UPDATE SET"
      " last_id = max(last_id, excluded.last_id)");
}

DeviceStore::~DeviceStore() = default;

// A missing file counts as no longer the same one.
bool DeviceStore::stillTheFile() const {
  struct stat status {};
  return lstat(file_.c_str(), &status) == 0 && status.st_ino == inode_;
}

void DeviceStore::setAside() {
  // Another process may have set it aside and started a new one already: leave that one be.
  if (!stillTheFile()) return;
  // The write-ahead log and shared memory go along with the main file: left behind, they would lie
  // beside the new store under the very names SQLite looks for. A companion that does not exist is
  // passed over, and an earlier ".damaged" file is replaced.
  for (const char *suffix : {"", "-wal", "-shm"}) {
    const std::string from = file_ + suffix;
    std::rename(from.c_str(), (file_ + ".damaged" + suffix).c_str());
  }
}

// Answers 0 for a key that has no row.
FSEventStreamEventId DeviceStore::meta(const char *key) {
  // Made before the cached statement is, while the file is set up.
  std::unique_ptr<Statement> made;
  Statement *query = readMeta_.get();
  if (query == nullptr) query = (made = db_->prepare("SELECT value FROM meta WHERE key = ?")).get();
  query->bind(1, std::string(key));
  const FSEventStreamEventId value = query->step() ? static_cast<FSEventStreamEventId>(query->integer(0)) : 0;
  // The cached statement is used again, and until it is reset it would keep its read open.
  query->reset();
  return value;
}

// Any of these can outlive the others: after a purge of everything the events are gone, but
// `dropped_through` still holds the id. An empty table needs its ifnull, since SQLite's max of
// several arguments is NULL as soon as one of them is.
FSEventStreamEventId DeviceStore::highestId() {
  auto query = db_->prepare(
      "SELECT max(ifnull((SELECT max(id) FROM events), 0), ifnull((SELECT max(last_id) FROM recordings), 0),"
      " ifnull((SELECT max(tag) FROM snapshots), 0), (SELECT value FROM meta WHERE key = 'known_after'),"
      " (SELECT value FROM meta WHERE key = 'dropped_through'))");
  return query->step() ? static_cast<FSEventStreamEventId>(query->integer(0)) : 0;
}

// All zeros if there is no row or the stored bytes have another length.
StoreUuid DeviceStore::uuid() {
  auto query = db_->prepare("SELECT bytes FROM uuid LIMIT 1");
  StoreUuid bytes{};
  if (query->step()) {
    const std::string stored = query->text(0);
    if (stored.size() == bytes.size()) std::copy(stored.begin(), stored.end(), bytes.begin());
  }
  return bytes;
}

FSEventStreamEventId DeviceStore::knownAfter() { return meta("known_after"); }
FSEventStreamEventId DeviceStore::droppedThrough() { return meta("dropped_through"); }
FSEventStreamEventId DeviceStore::snapshotsDroppedThrough() { return meta("snapshots_dropped_through"); }

void DeviceStore::insertEvents(const std::vector<StoredEvent> &events) {
  // A purge may have come between a change and its writing: what it dropped stays dropped.
  const FSEventStreamEventId dropped = droppedThrough();
  std::vector<const StoredEvent *> kept;
  kept.reserve(events.size());
  std::map<int64_t, FSEventStreamEventId> highestByMillisecond;
  // Ids rise, the clock may step back: a change counts as made no earlier than the latest time
  // stored, so a time query never answers with an id later than changes after that time.
  int64_t latest = latestMillisecond();
  for (const StoredEvent &event : events) {
    if (event.id <= dropped) continue;
    kept.push_back(&event);
    // With 5000 as the latest stored millisecond, event 7 made at 4990 counts under 5000 and event
    // 8 made at 5003 under 5003.
    latest = std::max(latest, millisecondOf(event.time));
    FSEventStreamEventId &highest = highestByMillisecond[latest];
    highest = std::max(highest, event.id);
  }
  // Full blocks go through the many-row statement and the rest one by one. The unsigned
  // subtraction cannot wrap, as `next` never passes the size.
  size_t next = 0;
  for (; kept.size() - next >= kEventsPerInsert; next += kEventsPerInsert)
    insertRows(*insertEvents_, kept.data() + next, kEventsPerInsert);
  for (; next < kept.size(); ++next) insertRows(*insertEvent_, kept.data() + next, 1);
  countEvents_->bind(1, static_cast<int64_t>(kept.size())).run();
  // Each millisecond's row holds the highest id recorded up to its end, as far as the rows before
  // it know: a time query reads one row, and the events need no index of their times.
  for (const auto &millisecond : highestByMillisecond) {
    // The map runs in ascending time, so each lookup also sees the rows this loop has just
    // written. If the row for 5000 holds id 12 and the highest new id at 5003 is 9, the row for
    // 5003 gets 12.
    timeBefore_->bind(1, millisecond.first);
    const FSEventStreamEventId before =
        timeBefore_->step() ? static_cast<FSEventStreamEventId>(timeBefore_->integer(0)) : 0;
    timeBefore_->reset();
    markTime_->bind(1, millisecond.first).bind(2, static_cast<int64_t>(std::max(before, millisecond.second))).run();
  }
}

int64_t DeviceStore::latestMillisecond() {
  auto query = db_->prepare("SELECT max(millisecond) FROM times");
  // max over an empty table still gives a row, holding NULL. INT64_MIN then lets the first event's
  // own time win.
  return query->step() && !query->isNull(0) ? query->integer(0) : INT64_MIN;
}

// `count` must be the number of rows `insert` was prepared with. The second row, i = 1, binds
// parameters 7 to 12.
void DeviceStore::insertRows(Statement &insert, const StoredEvent *const *rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const StoredEvent &event = *rows[i];
    // Six parameters a row, numbered from 1.
    const int first = static_cast<int>(i) * 6;
    insert.bind(first + 1, static_cast<int64_t>(event.id))
        .bind(first + 2, event.time)
        .bindUnchanged(first + 3, event.path)
        .bind(first + 4, static_cast<int64_t>(event.flags))
        .bind(first + 5, static_cast<int64_t>(event.inode))
        .bind(first + 6, event.recorder);
  }
  insert.run();
}

// `last_id` starts equal to `start_after`, so the period covers no change until markRecording or
// endRecording raises it.
int64_t DeviceStore::beginRecording(const RecorderSession &session, const std::string &root,
                                    const std::vector<std::string> &exclusions, FSEventStreamEventId after,
                                    CFAbsoluteTime now) {
  db_->prepare(
         "INSERT INTO recordings(recorder, pid, boot, start_ticks, root, exclusions, start_after, last_id, last_time,"
         " ended) VALUES(?,?,?,?,?,?,?,?,?,0)")
      ->bind(1, session.id)
      .bind(2, static_cast<int64_t>(session.pid))
      .bind(3, session.boot)
      .bind(4, static_cast<int64_t>(session.startTicks))
      .bind(5, root)
      .bindBlob(6, encodeExclusions(exclusions))
      .bind(7, static_cast<int64_t>(after))
      .bind(8, static_cast<int64_t>(after))
      .bind(9, now)
      .run();
  // The key that markRecording and endRecording take; another insert on this connection would
  // replace it.
  return sqlite3_last_insert_rowid(db_->handle());
}

// A lower `lastId` leaves the stored one standing, while the time is overwritten either way.
void DeviceStore::markRecording(int64_t row, FSEventStreamEventId lastId, CFAbsoluteTime now) {
  markRecording_->bind(1, static_cast<int64_t>(lastId)).bind(2, now).bind(3, row).run();
}

void DeviceStore::endRecording(int64_t row, std::optional<FSEventStreamEventId> lastId) {
  // Without a last id, 0 is bound and max keeps what is stored.
  auto update = db_->prepare("UPDATE recordings SET last_id = max(last_id, ?), ended = 1 WHERE row = ?");
  update->bind(1, static_cast<int64_t>(lastId.value_or(0))).bind(2, row).run();
}

// Free pages are left out because deleting rows does not shorten the file: judged by its length, a
// store once over the limit would go on losing events at each check.
uint64_t DeviceStore::bytesUsed() {
  auto pages = db_->prepare(
      "SELECT (SELECT page_count FROM pragma_page_count()) - "
      "(SELECT freelist_count FROM pragma_freelist_count()), (SELECT page_size FROM pragma_page_size())");
  return pages->step()
             ? static_cast<uint64_t>(std::max<int64_t>(0, pages->integer(0))) * static_cast<uint64_t>(pages->integer(1))
             : 0;
}

void DeviceStore::applyCap(size_t cap, uint64_t maxBytes) {
  const FSEventStreamEventId count = meta("event_count");
  // Goes a tenth below the cap, so that the next few events do not call for another drop: with a
  // cap of 1000 and 1001 events, 101 go and 900 stay.
  int64_t drop = count > cap ? static_cast<int64_t>(count - cap + cap / 10) : 0;
  // Pages freed by a drop are used again, so the file stays near the size once it reached it.
  const uint64_t used = count == 0 ? 0 : bytesUsed();
  if (used > maxBytes) {
    // Aims at nine tenths of the limit, taking events to share the space evenly. With 1200 bytes
    // used and a limit of 1000, (1200 - 900) / 1200 drops a quarter of them, and at least one goes
    // however small the share.
    const double over = static_cast<double>(used - maxBytes * 9 / 10) / static_cast<double>(used);
    drop = std::max(drop, std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(count) * over)));
  }
  if (drop == 0) return;
  auto cut = db_->prepare("SELECT id, time FROM events ORDER BY id LIMIT 1 OFFSET ?");
  // OFFSET counts from 0, so a drop of 101 reads the 101st oldest event, the last to go. If there
  // are fewer rows than that, nothing is dropped.
  cut->bind(1, drop - 1);
  if (!cut->step()) return;
  const int64_t through = cut->integer(0);
  const double time = cut->real(1);
  cut->reset();
  db_->prepare("DELETE FROM events WHERE id <= ?")->bind(1, through).run();
  // Read at once: the next DELETE or UPDATE replaces this number.
  const int64_t deleted = sqlite3_changes(db_->handle());
  db_->prepare("DELETE FROM times WHERE last_id <= ?")->bind(1, through).run();
  db_->prepare("UPDATE meta SET value = max(0, value - ?) WHERE key = 'event_count'")->bind(1, deleted).run();
  db_->prepare("UPDATE meta SET value = max(value, ?) WHERE key = 'dropped_through'")->bind(1, through).run();
  // Stored as whole microseconds; lastIdBefore divides by 1e6 to get seconds back.
  setMeta(*db_, "dropped_time", static_cast<int64_t>(time * 1e6));
  // Periods that ended inside dropped history tell nothing any more.
  db_->prepare("DELETE FROM recordings WHERE ended = 1 AND last_id <= ?")->bind(1, through).run();
}

void DeviceStore::saveSnapshot(const std::string &root, FSEventStreamEventId tag,
                               const std::vector<TreeEntry> &entries) {
  db_->prepare("INSERT INTO snapshots(root, tag, entries) VALUES(?,?,?)")
      ->bind(1, root)
      .bind(2, static_cast<int64_t>(tag))
      .bind(3, static_cast<int64_t>(entries.size()))
      .run();
  // Read before the chunks go in, as their inserts change the last row id.
  const int64_t snapshot = sqlite3_last_insert_rowid(db_->handle());
  auto chunk = db_->prepare("INSERT INTO snapshot_chunks(snapshot, seq, data) VALUES(?,?,?)");
  int64_t seq = 0;
  encodeTree(entries, kSnapshotChunkBytes,
             [&](const std::string &bytes) { chunk->bind(1, snapshot).bind(2, seq++).bindBlob(3, bytes).run(); });
  auto old =
      db_->prepare("SELECT row, tag FROM snapshots WHERE root = ? ORDER BY tag DESC, row DESC LIMIT -1 OFFSET ?");
  // Skips the newest kSnapshotsKeptPerRoot snapshots of this root and returns all older ones;
  // LIMIT -1 means no limit, and SQLite takes OFFSET only after a LIMIT.
  old->bind(1, root).bind(2, static_cast<int64_t>(kSnapshotsKeptPerRoot));
  std::vector<std::pair<int64_t, int64_t>> dropped;
  while (old->step()) dropped.emplace_back(old->integer(0), old->integer(1));
  old->reset();
  // The rows were gathered first, so nothing is deleted from the table while the query still walks
  // it.
  for (const auto &row : dropped) {
    db_->prepare("DELETE FROM snapshot_chunks WHERE snapshot = ?")->bind(1, row.first).run();
    db_->prepare("DELETE FROM snapshots WHERE row = ?")->bind(1, row.first).run();
    db_->prepare("UPDATE meta SET value = max(value, ?) WHERE key = 'snapshots_dropped_through'")
        ->bind(1, row.second)
        .run();
  }
}

void DeviceStore::purge(FSEventStreamEventId upTo) {
  const auto through = static_cast<int64_t>(upTo);
  // Must be read before the events are deleted. If none is that old, `dropped_time` stays as it
  // was.
  auto last = db_->prepare("SELECT time FROM events WHERE id <= ? ORDER BY id DESC LIMIT 1");
  last->bind(1, through);
  if (last->step()) setMeta(*db_, "dropped_time", static_cast<int64_t>(last->real(0) * 1e6));
  last->reset();
  db_->prepare("DELETE FROM events WHERE id <= ?")->bind(1, through).run();
  db_->prepare("DELETE FROM times WHERE last_id <= ?")->bind(1, through).run();
  db_->prepare("UPDATE meta SET value = (SELECT count(*) FROM events) WHERE key = 'event_count'")->run();
  db_->prepare("UPDATE meta SET value = max(value, ?) WHERE key = 'dropped_through'")->bind(1, through).run();
  // Chunks go before their snapshots, since the subquery finds them through the snapshot rows.
  db_->prepare("DELETE FROM snapshot_chunks WHERE snapshot IN (SELECT row FROM snapshots WHERE tag <= ?)")
      ->bind(1, through)
      .run();
  db_->prepare("DELETE FROM snapshots WHERE tag <= ?")->bind(1, through).run();
  db_->prepare("DELETE FROM recordings WHERE ended = 1 AND last_id <= ?")->bind(1, through).run();
  const StoreUuid bytes = freshStoreUuid();
  db_->prepare("UPDATE uuid SET bytes = ?")->bindBlob(1, std::string(bytes.begin(), bytes.end())).run();
}

// `after` is exclusive and `upTo` inclusive. The lowest ids come first, so when `limit` cuts the
// result short, the last id returned can serve as the next `after`.
std::vector<StoredEvent> DeviceStore::eventsUnder(const std::string &root, IdRange ids, size_t limit) {
  const auto range = pathRange(root);
  auto query = db_->prepare(
      "SELECT id, time, path, flags, inode, recorder FROM events WHERE id > ? AND id <= ?"
      " AND (path = ? OR (path >= ? AND path < ?)) ORDER BY id LIMIT ?");
  query->bind(1, static_cast<int64_t>(ids.after))
      .bind(2, static_cast<int64_t>(ids.upTo))
      .bind(3, root)
      .bind(4, range.first)
      .bind(5, range.second)
      .bind(6, static_cast<int64_t>(limit));
  std::vector<StoredEvent> events;
  while (query->step())
    events.push_back({static_cast<FSEventStreamEventId>(query->integer(0)), query->real(1), query->text(2),
                      static_cast<FSEventStreamEventFlags>(query->integer(3)), static_cast<uint64_t>(query->integer(4)),
                      query->integer(5)});
  return events;
}

// Ended and open periods alike, in no promised order.
std::vector<RecordingRow> DeviceStore::recordings() {
  auto query = db_->prepare(
      "SELECT row, recorder, pid, boot, start_ticks, root, exclusions, start_after, last_id, last_time, ended"
      " FROM recordings");
  std::vector<RecordingRow> rows;
  while (query->step())
    rows.push_back({query->integer(0), query->integer(1), static_cast<pid_t>(query->integer(2)), query->text(3),
                    static_cast<uint64_t>(query->integer(4)), query->text(5), decodeExclusions(query->text(6)),
                    static_cast<FSEventStreamEventId>(query->integer(7)),
                    static_cast<FSEventStreamEventId>(query->integer(8)), query->real(9), query->integer(10) != 0});
  return rows;
}

std::optional<SnapshotRow> DeviceStore::newestSnapshot(const std::string &root, FSEventStreamEventId tagAtMost) {
  auto query = db_->prepare("SELECT row, root, tag FROM snapshots WHERE tag <= ? ORDER BY tag DESC, row DESC");
  query->bind(1, static_cast<int64_t>(tagAtMost));
  while (query->step()) {
    SnapshotRow row{query->integer(0), query->text(1), static_cast<FSEventStreamEventId>(query->integer(2))};
    // A snapshot of a folder above `root` serves as well, which is why the roots are compared here
    // and not in the query. The first match is the newest.
    if (isAtOrUnder(root, row.root)) return row;
  }
  return std::nullopt;
}

std::vector<TreeEntry> DeviceStore::snapshotEntries(int64_t row, const std::string &root) {
  auto query = db_->prepare("SELECT data FROM snapshot_chunks WHERE snapshot = ? ORDER BY seq");
  query->bind(1, row);
  std::vector<TreeEntry> all, under;
  while (query->step()) decodeChunk(query->text(0), all);
  // The snapshot may have been taken of a folder above `root`, so entries outside it are left out.
  for (TreeEntry &entry : all)
    if (isAtOrUnder(entry.path, root)) under.push_back(std::move(entry));
  return under;
}

FSEventStreamEventId DeviceStore::lastIdBefore(CFAbsoluteTime time) {
  // Up to the end of the last whole millisecond before the time.
  auto query = db_->prepare("SELECT last_id FROM times WHERE millisecond < ? ORDER BY millisecond DESC LIMIT 1");
  // For a time of 5.0035 the millisecond is 5003 and only rows up to 5002 count, so a change at
  // 5.0031 is not reported although it came earlier.
  query->bind(1, millisecondOf(time));
  if (query->step()) return static_cast<FSEventStreamEventId>(query->integer(0));
  query->reset();
  const FSEventStreamEventId dropped = droppedThrough();
  // With no row that early, the end of the dropped history answers if its time lies before the one
  // asked for; 0 means no such id is known.
  return dropped != 0 && static_cast<double>(meta("dropped_time")) / 1e6 < time ? dropped : 0;
}

}  // namespace fsevents
