// The service's thread: the hub every route passes through. It waits on the kernel, on its
// command inbox and on the mount table at once, and hands what comes to its owner: kernel input
// to the back ends (whose reports the routing takes to the streams), commands to the streams'
// scopes, replays, recordings and mounts. Between slices of a long listing it drains the kernel
// and takes commands, so no caller waits for work done for another.
//
// The event store is made before the thread starts (so before the run's first id) and ends
// after it is joined. The thread hands it every change it delivers and never waits for it: the
// store answers (a replay planned, a snapshot written) by a task on the inbox.
#ifndef FSEVENTS_STANDIN_SERVICE_THREAD_H
#define FSEVENTS_STANDIN_SERVICE_THREAD_H

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend_routing.h"
#include "backend_sink.h"
#include "coverage.h"
#include "event_store.h"
#include "fanotify_backend.h"
#include "inotify_backlog.h"
#include "inotify_kernel.h"
#include "inotify_reader.h"
#include "inotify_tree.h"
#include "mounts.h"
#include "recordings.h"
#include "replays.h"
#include "service_command.h"
#include "service_loop.h"

namespace fsevents {

class Stream;

class ServiceThread final : public ServiceLoop {
 public:
  using Clock = ServiceClock;

  // Opens the event store in `storeFolder` (none: history lives in this process's journal only)
  // and the kernel instance, and starts the thread; see opened(). The fanotify group is made
  // with the first root that takes it (`fanotifyKernel`: a test's instead of a real one).
  ServiceThread(InotifyKernel &kernel, FanotifyKernel *fanotifyKernel, std::optional<std::string> storeFolder);
  // Stops the thread once the last snapshots it owes are written, joins it, ends the store's
  // recording, then closes the kernel instance.
  ~ServiceThread();
  ServiceThread(const ServiceThread &) = delete;
  ServiceThread &operator=(const ServiceThread &) = delete;

  bool opened() const { return thread_.joinable(); }
  // Why the kernel instance could not be opened (an errno), when it could not.
  int openError() const { return kernelFd_ < 0 ? -kernelFd_ : 0; }
  void post(std::shared_ptr<Command> command);

  Clock::time_point now() const override { return now_; }
  void postTask(std::function<void()> task) override;

 private:
  // A command waiting for work the thread does for it over later turns.
  struct CommandWork {
    std::shared_ptr<Command> command;
    // Listings of the inotify tree it waits for.
    std::vector<uint64_t> jobs;
    // kFlush: the tree's reports it waits for.
    uint64_t reportMark = 0;
    // kExclude: the roots that changed, recorded once their watches are in place.
    std::vector<WatchedRoot> recordWhenDone;
  };

  void run();
  void waitForWork();
  // Kernel input, in kernel_drain.cpp. The drain handles the records waiting until the kernel's
  // queue is found dry after the last of them.
  bool drainInotify(bool flushing);
  void handleInotifyBacklog();
  void noteFanotifyEvents(size_t events);
  void takeCommands();
  void begin(const std::shared_ptr<Command> &command);
  // False: the command is answered already, and waits for nothing.
  bool beginStart(CommandWork &work);
  bool beginExclude(CommandWork &work);
  // Lets go of the stream's roots; `recorded`: they were recorded, and are snapshotted first.
  void forget(Stream &stream, bool recorded);
  // Completes the command once the work it waits for is over; true: it is complete.
  bool finishIfDone(CommandWork &work);
  void finishStart(Command &command);
  // False: some root could not be watched for want of watches, and the start fails.
  bool checkRefusals(Stream &stream);
  void finishExclude(CommandWork &work);
  void handOverDue();
  std::optional<Clock::time_point> nextDeadline() const;
  // The root is watched no more (for what it was recorded, once its snapshot is written).
  void unwatch(const WatchedRoot &root, Backend backend);
  bool attached(const Stream &stream) const;
  bool resolveScope(Stream &stream);

  InotifyKernel &kernel_;
  const int kernelFd_;
  const int wakeFd_;
  const int mountsFd_;

  // Made before the thread starts: the run's ids come from the counter it chooses.
  std::unique_ptr<EventStore> store_;

  std::mutex inboxMutex_;
  std::vector<std::shared_ptr<Command>> inbox_;
  std::vector<std::function<void()>> tasks_;
  bool stopping_ = false;

  // The thread's own, touched by nobody else.
  std::vector<Stream *> streams_;
  std::vector<CommandWork> inProgress_;
  Replays replays_{*this, store_.get()};
  Mounts mounts_{streams_, replays_, tree_, fanotify_, store_.get()};
  Recordings recordings_{*this, store_.get(), mounts_.points()};
  BackendRouting routing_{streams_, replays_, recordings_, tree_, fanotify_, store_.get()};
  BackendSink inotifySink_{routing_, Backend::kInotify};
  BackendSink fanotifySink_{routing_, Backend::kFanotify};
  InotifyTree tree_;
  FanotifyBackend fanotify_;
  InotifyBacklog backlog_;
  // Shares only backlog_ with this thread; made with the thread, ended before the kernel's
  // descriptor is closed.
  std::unique_ptr<InotifyReader> reader_;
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
