// The one events service of the process, like the real system's single daemon. Its thread owns
// everything the service knows (the kernel's watches, the folder tree, the streams it serves and
// what they see, the event store of the run); callers hand it commands and wait for their own
// command only. The thread runs while some stream is started and is joined when the last one
// goes, with the store's threads, so an unloaded library leaves none behind. A process that
// exits with streams still started has each of their roots snapshotted first (for a while at
// most); nothing is torn down then, as other threads may still use the service.
#ifndef FSEVENTS_STANDIN_SERVICE_H
#define FSEVENTS_STANDIN_SERVICE_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <CoreServices/FSEvents.h>

#include "fanotify_kernel.h"
#include "inotify_kernel.h"
#include "service_command.h"

namespace fsevents {

class Stream;
class ServiceThread;

class Service {
 public:
  static Service &instance();

  // Starts the stream's delivery; the first start also watches its roots and replays its history.
  bool start(Stream &stream);
  // The stream wants nothing watched any more (invalidated).
  void forget(Stream &stream);
  // The stream was stopped: its roots are snapshotted. Returns at once.
  void stopped(Stream &stream);
  // The client took what its stream held: a replay waiting for room goes on. Returns at once.
  void roomFreed(Stream &stream);
  void exclude(Stream &stream, std::vector<std::string> paths);
  // Asks for everything that has happened to reach the stream's run loops; nothing when the
  // service is not running.
  std::shared_ptr<Command> requestFlush(Stream &stream);
  void wait(const std::shared_ptr<Command> &command);

  bool useInotifyKernel(InotifyKernel *kernel);
  bool useFanotifyKernel(FanotifyKernel *kernel);
  // The most recent id issued by any process that uses the event store.
  FSEventStreamEventId currentId();

 private:
  Service();
  ~Service() = default;

  void exiting();

  // Runs the thread if it does not run, for one more user (a stream starting or started).
  bool enter();
  // One user fewer; the last one stops the thread.
  void leave();
  std::shared_ptr<Command> post(Command::Kind kind, Stream &stream, std::vector<std::string> paths = {});
  std::shared_ptr<Command> post(std::shared_ptr<Command> command);

  // Starting and stopping the thread; taken before `mutex_`, never while waiting for a command.
  std::mutex lifecycle_;
  std::unique_ptr<ServiceThread> thread_;
  InotifyKernel *kernel_ = nullptr;
  FanotifyKernel *fanotifyKernel_ = nullptr;
  size_t users_ = 0;
};

}  // namespace fsevents

#endif
