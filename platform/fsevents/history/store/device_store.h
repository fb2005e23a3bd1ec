// One file system's event store: a SQLite file in WAL mode that several processes read and
// write at once. Events, the periods in which processes recorded each root, and snapshots of
// trees; paths relative to the file system's root. Not thread-safe: one connection per thread.
#ifndef FSEVENTS_STANDIN_STORE_DEVICE_STORE_H
#define FSEVENTS_STANDIN_STORE_DEVICE_STORE_H

#include <CoreServices/FSEvents.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "replay_rules.h"
#include "sqlite_db.h"
#include "testable.h"
#include "tree_snapshot.h"

namespace fsevents {

using StoreUuid = std::array<uint8_t, 16>;

// This process as a recorder: which session wrote a row, and how to tell whether it still runs.
struct RecorderSession {
  int64_t id;
  pid_t pid;
  std::string boot;
  uint64_t startTicks;
  static RecorderSession current();
  // The process that wrote a row with these is still running.
  static bool running(pid_t pid, const std::string &boot, uint64_t startTicks);
};

struct RecordingRow {
  int64_t row;
  int64_t recorder;
  pid_t pid;
  std::string boot;
  uint64_t startTicks;
  std::string root;
  std::vector<std::string> exclusions;
  FSEventStreamEventId startAfter;
  FSEventStreamEventId lastId;
  CFAbsoluteTime lastTime;
  bool ended;
};

struct SnapshotRow {
  int64_t row;
  std::string root;
  FSEventStreamEventId tag;
};

class FSEVENTS_TESTABLE DeviceStore {
 public:
  // Opens the store file, making it when missing with history known above `currentId`. A file
  // that is not a sound store (SQLite's own check fails, its schema is not this one's, it is
  // empty) is set aside (renamed with ".damaged") and replaced by a fresh one whose history
  // before `currentId` counts as dropped. Throws StoreRefused for a file that is not the user's
  // own and private (see store_trust.h), SqliteError when it cannot be had.
  // `checkPages` false leaves SQLite's check (which reads every page) to whoever writes or replays.
  DeviceStore(const std::string &file, FSEventStreamEventId currentId, bool checkPages = true);
  ~DeviceStore();
  DeviceStore(const DeviceStore &) = delete;
  DeviceStore &operator=(const DeviceStore &) = delete;

  Database &database() { return *db_; }
  // Renames the file and its WAL beside it, when it is still the file this store opened.
  void setAside();
  // Whether the file under the store's name is still the one this store opened.
  bool stillTheFile() const;

  FSEventStreamEventId highestId();
  StoreUuid uuid();
  // History is known only above this id (the store was made then).
  FSEventStreamEventId knownAfter();
  // Events up to this id were dropped (by the cap, a purge or a reset).
  FSEventStreamEventId droppedThrough();
  // Snapshots tagged up to this id were dropped for room.
  FSEventStreamEventId snapshotsDroppedThrough();

  // Writes; the caller holds a Transaction.
  // Leaves out events of history dropped already.
  void insertEvents(const std::vector<StoredEvent> &events);
  int64_t beginRecording(const RecorderSession &session, const std::string &root,
                         const std::vector<std::string> &exclusions, FSEventStreamEventId after, CFAbsoluteTime now);
  void markRecording(int64_t row, FSEventStreamEventId lastId, CFAbsoluteTime now);
  // Ends the period; at `lastId` when given, else where its last mark left it.
  void endRecording(int64_t row, std::optional<FSEventStreamEventId> lastId);
  // Keeps at most `cap` events and the store's pages at most `maxBytes`, dropping the oldest
  // events (a tenth more, so it does not run each time).
  void applyCap(size_t cap, uint64_t maxBytes);
  // What the store's pages in use hold.
  uint64_t bytesUsed();
  // Replaces the root's oldest snapshots beyond the newest few.
  void saveSnapshot(const std::string &root, FSEventStreamEventId tag, const std::vector<TreeEntry> &entries);
  // Drops events up to `upTo`, the snapshots and periods that end there, and names a new UUID.
  void purge(FSEventStreamEventId upTo);

  // Reads.
  // The first `limit` events at or under the root in the ids, in id order.
  std::vector<StoredEvent> eventsUnder(const std::string &root, IdRange ids, size_t limit);
  std::vector<RecordingRow> recordings();
  // The newest snapshot at or above `root` tagged at most `tagAtMost`.
  std::optional<SnapshotRow> newestSnapshot(const std::string &root, FSEventStreamEventId tagAtMost);
  // The snapshot's entries at or under `root`.
  std::vector<TreeEntry> snapshotEntries(int64_t row, const std::string &root);
  // The last id stored before `time`, or one a little earlier, never a later one; 0 when none is
  // known.
  FSEventStreamEventId lastIdBefore(CFAbsoluteTime time);

  static constexpr int kSnapshotsKeptPerRoot = 3;
  static constexpr size_t kEventsPerInsert = 64;

 private:
  void open(FSEventStreamEventId currentId, bool checkPages);
  FSEventStreamEventId meta(const char *key);
  void insertRows(Statement &insert, const StoredEvent *const *rows, size_t count);
  int64_t latestMillisecond();

  std::string file_;
  ino_t inode_ = 0;
  bool wasReset_ = false;
  std::unique_ptr<Database> db_;
  std::unique_ptr<Statement> insertEvent_;
  std::unique_ptr<Statement> insertEvents_;  // kEventsPerInsert at once
  std::unique_ptr<Statement> countEvents_;
  std::unique_ptr<Statement> markRecording_;
  std::unique_ptr<Statement> readMeta_;
  std::unique_ptr<Statement> timeBefore_;
  std::unique_ptr<Statement> markTime_;
};

}  // namespace fsevents

#endif
