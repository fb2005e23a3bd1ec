// History that outlives the process: the events service hands its delivered changes here, and
// they are written, with the periods in which each root was recorded and snapshots of the
// roots' trees, to one store per file system on disk. A later stream with a `sinceWhen` in the
// past gets a replay plan from it.
//
// Threads: the store has two of its own. The writer takes what the service thread hands over
// (changes, recording marks, replay requests) and writes it in batches, one transaction per
// file system per batch (store_writer.cpp). The worker walks trees for snapshots
// (store_worker.cpp) and plans replays (replay_planner.cpp). The service thread only ever pushes
// onto a queue; it never waits for the disk (event_store.cpp).
#ifndef FSEVENTS_STANDIN_STORE_EVENT_STORE_H
#define FSEVENTS_STANDIN_STORE_EVENT_STORE_H

#include <CoreServices/FSEvents.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device_store.h"
#include "store_location.h"
#include "testable.h"
#include "volumes.h"

namespace fsevents {

// An item change as the service delivered it. `path` is absolute.
struct StoredChange {
  FSEventStreamEventId id;
  dev_t device;
  std::string path;
  FSEventStreamEventFlags flags;
  CFAbsoluteTime time;
  uint64_t inode;
};

struct ReplayRequest {
  std::vector<std::string> roots;
  std::vector<std::string> exclusions;
  FSEventStreamEventId since;
};

// One event of a replay; absolute item-level paths.
struct ReplayEvent {
  std::string path;
  FSEventStreamEventFlags flags;
  FSEventStreamEventId id;
  uint64_t inode;
};

// What a replay has still to read, between its pages: the worker's, lent to whoever asks for
// the next page.
struct ReplayCursor;

// What a stream replays, in id order: the stored events, and where a root (or a file system
// below one) was not recorded, the differences between a snapshot and the tree as it is now,
// or a MustScanSubDirs on it when there is no snapshot to compare with. What stands for the
// time nobody recorded has an id of that time (just after its start), so a client that resumes
// from any id it was given is given everything after it again, that time included. It covers
// ids up to `upTo`: the live stream takes over above it.
// A replay comes a page at a time, so that a long one is never held whole: each page's events
// come after all of the page before's; `rest` reads the next (continueReplay), and is empty
// on the last page.
struct ReplayPlan {
  FSEventStreamEventId upTo;
  std::vector<ReplayEvent> events;
  std::shared_ptr<ReplayCursor> rest;
};

class FSEVENTS_TESTABLE EventStore {
 public:
  struct Limits {
    // Events kept per file system; the oldest go first, and a replay reaching them is flagged.
    size_t eventsPerStore = 1000000;
    // And so many bytes of the store's file (events and snapshots; the oldest events go first):
    // $FSEVENTS_STORE_MAX_MB, else 64 MB.
    uint64_t bytesPerStore = storeBytesFromEnvironment();
    // How often the roots being recorded are snapshotted, so that a process that is killed
    // leaves a recent tree to compare against.
    std::chrono::seconds snapshotEvery{600};
    // Changes waiting for the writer; beyond this they are dropped and the gap remembered.
    size_t queuedChanges = 1 << 18;
  };

  // The store in `folder`, or none at all (nothing on disk, replays flagged): none too when the
  // folder is refused (store_trust.h) or its id counter cannot be shared. Takes the event ids
  // from then on from the folder's counter (useStoreEventIds), so call it while no other thread
  // issues ids.
  explicit EventStore(std::optional<std::string> folder, Limits limits);
  explicit EventStore(std::optional<std::string> folder) : EventStore(std::move(folder), Limits()) {}
  // Writes what was handed over, ends this process's recording periods and finishes the
  // snapshots and plans asked for (their callbacks run). Call after the service thread stopped.
  // Snapshots still to be taken then are of no use for the time after (see snapshot()).
  ~EventStore();
  EventStore(const EventStore &) = delete;
  EventStore &operator=(const EventStore &) = delete;

  bool on() const { return folder_.has_value(); }
  const std::optional<std::string> &folder() const { return folder_; }

  // From the service thread (one thread); each returns at once.
  // Every delivered item change, in id order. Kept until handOver(), which comes at the latest
  // when many have gathered, and with each of the other calls.
  void record(const StoredChange &change);
  // What record() kept goes to the writer.
  void handOver();
  // A root is watched now (call once its watches are in place) / no longer watched. Calls nest:
  // each begin needs its end. Exclusions as the root's stream has them. A begin moves the ids
  // on by a margin: the time nobody recorded before it gets ids of its own (see ReplayPlan).
  void beginRecording(const std::string &root, const std::vector<std::string> &exclusions);
  void endRecording(const std::string &root, const std::vector<std::string> &exclusions);
  // Every few seconds while anything is recorded: what was handed over so far counts as
  // recorded once written, so a process killed later leaves a period that ends here.
  void heartbeat();
  // A snapshot of the root's tree (at stop, invalidation, exit), tagged with an id issued once
  // the walk is over. A replay compares it with the tree only for time after its tag, so it
  // stands for something only while the root is recorded until the walk is over: a root that
  // is to be unwatched is kept recorded until `done` has run. `done` runs on the store's
  // worker once the snapshot is written, or failed.
  void snapshot(const std::string &root, std::function<void()> done = nullptr);
  // The plan for a stream; `done` runs on the store's worker thread, after everything handed
  // over before this call is written.
  // `done` is given the first page.
  void planReplay(ReplayRequest request, std::function<void(ReplayPlan)> done);
  // The page after the one that gave `rest`; `done` runs on the worker, as for the first.
  void continueReplay(std::shared_ptr<ReplayCursor> rest, std::function<void(ReplayPlan)> done);
  // The mount table changed: file systems are looked up again.
  void mountsChanged();
  // `done` runs on the writer once everything handed over before it is written.
  void whenWritten(std::function<void()> done);

  // Waits until everything handed over so far is written (not from the service thread).
  void flush();

 private:
  struct Item;
  struct Job;
  // Changes handed over together, their paths one after the other: a flood allocates nothing
  // per change on the service thread, nothing that another thread would free.
  struct Changes {
    struct Entry {
      FSEventStreamEventId id;
      dev_t device;
      FSEventStreamEventFlags flags;
      CFAbsoluteTime time;
      uint64_t inode;
      uint32_t offset;
      uint32_t size;
    };
    std::string paths;
    std::vector<Entry> entries;
  };
  struct Recording {
    int users = 0;
    int64_t row = 0;  // 0 until written
    FSEventStreamEventId startAfter = 0;
    std::optional<FSEventStreamEventId> endAt;
    std::string root;
    std::vector<std::string> exclusions;
  };
  struct VolumeState {
    std::unique_ptr<DeviceStore> store;
    std::vector<StoredEvent> events;
    std::map<std::string, Recording> recordings;
    // Periods that ended (or were cut by a loss) and are still to be written so.
    std::vector<Recording> ended;
    // Rows of this process to end where their last committed mark left them.
    std::vector<int64_t> orphans;
    bool failing = false;
    // Changes not kept since writing began to fail.
    size_t lost = 0;
  };

  // `urgent`: somebody waits for it; the writer gathers no more changes first.
  void post(Item item, bool urgent = false);
  void queueLoss();
  void writerLoop();
  void process(std::vector<Item> &batch);
  void take(Item &item);
  void takeChanges(const Item &item);
  // A root's begin or end of recording, on each of its file systems.
  void takeRecordingChange(const Item &item);
  void beginPeriod(VolumeState &state, Recording recording, FSEventStreamEventId startAfter);
  void endPeriod(VolumeState &state, const Recording &recording, FSEventStreamEventId endAt);
  void takePlan(Item &item);
  void takeFlush(Item &item);
  void commitPending();
  // Ends every open period at the last mark; each begins again after `restartAfter`.
  void cutPeriods(FSEventStreamEventId restartAfter);
  void checkIdsShared();
  void commit(const std::string &identity, VolumeState &state);
  void failed(const std::string &identity, VolumeState &state, const std::exception &error, bool damaged);
  void endAll();
  void scheduleSnapshots();
  const Volume *volumeFor(dev_t device);

  void postJob(Job job);
  void workerLoop();
  void takeSnapshot(const std::string &root);
  void runPlanJob(Job &job);
  // The first page, and what the cursor keeps for the rest.
  ReplayPlan plan(const std::shared_ptr<ReplayRequest> &request, FSEventStreamEventId upTo,
                  const std::map<std::string, std::set<int64_t>> &broken);
  void planPiece(const RootPiece &piece, const Volume &volume, const ReplayRequest &request, FSEventStreamEventId upTo,
                 const std::set<int64_t> &broken, ReplayCursor &cursor, std::vector<ReplayEvent> &rescans,
                 std::vector<ReplayEvent> &differences);
  // The next page of the stored events, with what stands for unrecorded time among them.
  ReplayPlan readPage(std::shared_ptr<ReplayCursor> cursor);
  void unreadable(const Volume &volume, const std::string &path, const std::exception &error);
  DeviceStore &workerStore(const Volume &volume);

  const std::optional<std::string> folder_;
  const Limits limits_;
  const RecorderSession session_;

  // The service thread's own.
  Changes pending_;

  // Between the service thread and the writer.
  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::vector<Item> queue_;
  size_t queuedChanges_ = 0;
  FSEventStreamEventId lostUpTo_ = 0;  // the newest change dropped for room, not yet told
  bool stopping_ = false;
  bool urgent_ = false;
  std::condition_variable flushed_;
  uint64_t flushTickets_ = 0;
  uint64_t flushedTicket_ = 0;

  // The writer's own.
  std::map<std::string, VolumeState> volumes_;
  std::map<dev_t, std::optional<Volume>> volumeCache_;
  std::vector<Mount> mountTable_;
  std::map<std::string, int> recordedRoots_;
  FSEventStreamEventId mark_ = 0;
  bool idsSplit_ = false;  // the counter file is no longer the one this process takes ids from
  std::chrono::steady_clock::time_point nextSnapshots_;

  // Between the writer (and the service thread) and the worker.
  std::mutex jobMutex_;
  std::condition_variable jobReady_;
  std::deque<Job> jobs_;
  bool workerStopping_ = false;

  // The worker's own.
  std::map<std::string, std::unique_ptr<DeviceStore>> workerStores_;

  std::thread writer_;
  std::thread worker_;
};

}  // namespace fsevents

#endif
