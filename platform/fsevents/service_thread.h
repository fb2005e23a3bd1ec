// The service's thread and everything it owns: the kernel instance, the folder tree, the streams
// it serves with what they see, the mount table. It waits on the kernel, on its command inbox
// and on the mount table at once; between slices of a long listing it drains the kernel and takes
// commands, so no caller waits for work done for another.
#ifndef FSEVENTS_STANDIN_SERVICE_THREAD_H
#define FSEVENTS_STANDIN_SERVICE_THREAD_H

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backend_sink.h"
#include "coverage.h"
#include "fanotify_back_end.h"
#include "inotify_tree.h"
#include "kernel_backlog.h"
#include "kernel.h"
#include "service_command.h"
#include "watch_sink.h"

namespace fsevents {

class Stream;

class ServiceThread final : public BackendEvents {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens the kernel instance and starts the thread; see opened(). The fanotify group is made
  // with the first root that takes it (`fanotifyKernel`: a test's instead of a real one).
  // Commands are marked done under `doneMutex` and announced on `done`.
  ServiceThread(Kernel &kernel, FanotifyKernel *fanotifyKernel, std::mutex &doneMutex, std::condition_variable &done);
  // Stops the thread (woken at once) and joins it, then closes the kernel instance.
  ~ServiceThread();
  ServiceThread(const ServiceThread &) = delete;
  ServiceThread &operator=(const ServiceThread &) = delete;

  bool opened() const { return thread_.joinable(); }
  // Why the kernel instance could not be opened (an errno), when it could not.
  int openError() const { return kernelFd_ < 0 ? -kernelFd_ : 0; }
  void post(std::shared_ptr<Command> command);

 private:
  void run();
  void waitForWork();
  bool drainKernel(bool flushing);
  void noteFanotifyEvents(size_t events);
  bool pullKernel();
  void takeCommands();
  void begin(const std::shared_ptr<Command> &command);
  void beginStart(Command &command);
  void beginExclude(Command &command);
  void forget(Stream &stream);
  bool progressed(Command &command);
  void finishStart(Command &command);
  void complete(Command &command, bool succeeded);
  void releaseDue();
  std::optional<Clock::time_point> nextDeadline() const;
  void replayHistory(Stream &stream);
  void journalFault(const std::string &folder, FSEventStreamEventFlags flags);
  void mountsChanged();
  void mountEvent(const std::string &point, FSEventStreamEventFlags flag);
  bool attached(const Stream &stream) const;
  bool resolveScope(Stream &stream);
  // Each root's back end, as the start asked; the fanotify roots are watched once this returns.
  bool chooseBackends(Stream &stream, const Command &command);
  void unwatch(Stream &stream);
  void noteFileIdsWanted();
  // Whether the journal takes this change from `from`: where both back ends report it, it is
  // kept once, as fanotify told it.
  bool journals(Backend from, const Change &change) const;

  void changed(Backend from, const Change &change) override;
  void cannotWatch(Backend from, const std::string &folder) override;
  void rootChanged(Backend from, const std::string &path) override;
  void lost(Backend from, FSEventStreamEventFlags dropFlag) override;

  Kernel &kernel_;
  const int kernelFd_;
  const int wakeFd_;
  const int mountsFd_;
  std::mutex &doneMutex_;
  std::condition_variable &done_;

  std::mutex inboxMutex_;
  std::vector<std::shared_ptr<Command>> inbox_;
  bool stopping_ = false;

  // The thread's own, touched by nobody else.
  const pid_t pid_;
  BackendSink inotifySink_{*this, Backend::kInotify};
  BackendSink fanotifySink_{*this, Backend::kFanotify};
  InotifyTree tree_;
  FanotifyBackEnd fanotify_;
  KernelBacklog backlog_;
  std::vector<Stream *> streams_;
  std::vector<std::shared_ptr<Command>> inProgress_;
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
