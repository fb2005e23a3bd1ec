// The service's thread and everything it owns: the kernel instance, the folder tree, the streams
// it serves with what they see, the mount table, the event store of this run. It waits on the
// kernel, on its command inbox and on the mount table at once; between slices of a long listing
// it drains the kernel and takes commands, so no caller waits for work done for another.
//
// The event store is made before the thread starts (so before the run's first id) and ends
// after it is joined. The thread hands it every change it delivers and never waits for it: the
// store answers (a replay planned, a snapshot written) by a task on the inbox.
#ifndef FSEVENTS_STANDIN_SERVICE_THREAD_H
#define FSEVENTS_STANDIN_SERVICE_THREAD_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backend_sink.h"
#include "coalescer.h"
#include "coverage.h"
#include "event_store.h"
#include "fanotify_backend.h"
#include "inotify_tree.h"
#include "inotify_backlog.h"
#include "inotify_kernel.h"
#include "inotify_reader.h"
#include "rename_ids.h"
#include "service_command.h"
#include "watch_sink.h"

namespace fsevents {

class Stream;

class ServiceThread final : public BackendEvents {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens the event store in `storeFolder` (none: history lives in this process's journal only)
  // and the kernel instance, and starts the thread; see opened(). The fanotify group is made
  // with the first root that takes it (`fanotifyKernel`: a test's instead of a real one).
  // Commands are marked done under `doneMutex` and announced on `done`.
  ServiceThread(InotifyKernel &kernel, FanotifyKernel *fanotifyKernel, std::optional<std::string> storeFolder,
                std::mutex &doneMutex, std::condition_variable &done);
  // Stops the thread once the last snapshots it owes are written, joins it, ends the store's
  // recording, then closes the kernel instance.
  ~ServiceThread();
  ServiceThread(const ServiceThread &) = delete;
  ServiceThread &operator=(const ServiceThread &) = delete;

  bool opened() const { return thread_.joinable(); }
  // Why the kernel instance could not be opened (an errno), when it could not.
  int openError() const { return kernelFd_ < 0 ? -kernelFd_ : 0; }
  void post(std::shared_ptr<Command> command);

 private:
  // A stream replaying what the store plans for it: what comes for it meanwhile waits here.
  struct Replay {
    Stream *stream;
    std::shared_ptr<Command> start;
    uint64_t token;
    struct Held {
      Event event;
      // It was handed to the store, so a plan up to its id holds it.
      bool recorded;
    };
    std::vector<Held> held;
    // More came meanwhile than a stream holds: told by a rescan of each root after HistoryDone.
    bool heldLost = false;
    // The Start is complete once the first page is handed over; the rest follows as the client
    // takes it, each page asked for once the one before is taken (`waiting` until then).
    bool delivering = false;
    std::shared_ptr<ReplayCursor> waiting;
  };
  // A root whose changes the store records, with the exclusions it records it with.
  struct Recorded {
    WatchedRoot root;
    std::vector<std::string> exclusions;
  };

  // From any thread: `task` runs on the service thread.
  void postTask(std::function<void()> task);
  void run();
  void waitForWork();
  // Handles the records waiting until the kernel's queue is found dry after the last of them.
  bool drainInotify(bool flushing);
  void handleInotifyBacklog();
  void noteFanotifyEvents(size_t events);
  void takeCommands();
  void begin(const std::shared_ptr<Command> &command);
  void beginStart(const std::shared_ptr<Command> &command);
  void beginExclude(Command &command);
  // Lets go of the stream's roots; `recorded`: they were recorded, and are snapshotted first.
  void forget(Stream &stream, bool recorded);
  void snapshotRoots(Stream &stream);
  void snapshotForExit(const std::shared_ptr<Command> &command);
  bool progressed(Command &command);
  void finishStart(Command &command);
  void complete(Command &command, bool succeeded);
  void releaseDue();
  void beat();
  std::optional<Clock::time_point> nextDeadline() const;
  // What the journal cannot give of a root's history since `after`: the rescan flags, or 0.
  FSEventStreamEventFlags journalGap(const std::string &root, FSEventStreamEventId after,
                                     FSEventStreamEventId present) const;
  bool journalCovers(const Stream &stream, FSEventStreamEventId present) const;
  void replayHistory(Stream &stream, FSEventStreamEventId present);
  // A page of a replay planned: to the stream, then the next asked for, or the replay ends.
  void planned(uint64_t token, ReplayPlan page);
  // Takes a page on the worker and hands it to the service thread.
  std::function<void(ReplayPlan)> pageTaker(uint64_t token);
  void endReplay(Replay &replay, FSEventStreamEventId upTo);
  void askNextPage(Replay &replay);
  void roomFreed(const Stream &stream);
  Replay *replayOf(const Stream &stream);
  // Hands the stream an event, or holds it while the stream's replay is being planned.
  void offer(Stream &stream, Event event, bool recorded);
  void recordChange(dev_t device, const std::string &path, FSEventStreamEventFlags flags, uint64_t inode,
                    FSEventStreamEventId id);
  void journalFault(const std::string &folder, FSEventStreamEventFlags flags);
  void beginRecording(const WatchedRoot &root);
  void endRecording(const WatchedRoot &root);
  // The root is watched no more (for what it was recorded, once its snapshot is written).
  void unwatch(const WatchedRoot &root, Backend backend);
  void mountsChanged();
  void mountEvent(const std::string &point, FSEventStreamEventFlags flag);
  bool attached(const Stream &stream) const;
  bool resolveScope(Stream &stream);
  // Each root's back end, as the start asked; the fanotify roots are watched once this returns.
  bool chooseBackends(Stream &stream, const Command &command);
  void noteFileIdsWanted();
  // Whether the journal takes this change from `from`: where both back ends report it, it is
  // kept once, as fanotify told it.
  bool journals(Backend from, const Change &change) const;

  void changed(Backend from, const Change &change) override;
  void cannotWatch(Backend from, const std::string &folder) override;
  void rootChanged(Backend from, const std::string &path) override;
  void lost(Backend from, FSEventStreamEventFlags dropFlag) override;

  InotifyKernel &kernel_;
  const int kernelFd_;
  const int wakeFd_;
  const int mountsFd_;
  std::mutex &doneMutex_;
  std::condition_variable &done_;

  // Made before the thread starts: the run's ids come from the counter it chooses.
  std::unique_ptr<EventStore> store_;

  std::mutex inboxMutex_;
  std::vector<std::shared_ptr<Command>> inbox_;
  std::vector<std::function<void()>> tasks_;
  bool stopping_ = false;

  // The thread's own, touched by nobody else.
  const pid_t pid_;
  BackendSink inotifySink_{*this, Backend::kInotify};
  BackendSink fanotifySink_{*this, Backend::kFanotify};
  InotifyTree tree_;
  FanotifyBackend fanotify_;
  InotifyBacklog backlog_;
  // Shares only backlog_ with this thread; made with the thread, ended before the kernel's
  // descriptor is closed.
  std::unique_ptr<InotifyReader> reader_;
  std::vector<Stream *> streams_;
  RenameIds changeIds_;
  std::vector<std::shared_ptr<Command>> inProgress_;
  std::vector<Replay> replays_;
  uint64_t replayTokens_ = 0;
  std::vector<Recorded> recorded_;
  // Roots no stream wants any more, recorded until their last snapshot is written.
  std::vector<WatchedRoot> lingering_;
  Clock::time_point nextBeat_{};
  std::set<std::string> mountPoints_;
  Coverage &coverage_ = Coverage::instance();
  Clock::time_point now_;
  Clock::time_point lastRecords_{};
  // Events read from the fanotify group in the round of kFloodRest that began at the start.
  Clock::time_point fanotifyRoundStart_{};
  size_t fanotifyRoundEvents_ = 0;
  Clock::time_point lastFanotifyFlood_{};

  std::thread thread_;
};

}  // namespace fsevents

#endif
