// The service's thread: it runs the engine's turns in a loop, waiting in poll between them, from
// the first Start in the process until the service lets it go.
#ifndef FSEVENTS_STANDIN_SERVICE_THREAD_H
#define FSEVENTS_STANDIN_SERVICE_THREAD_H

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "fanotify_kernel.h"
#include "inotify_kernel.h"
#include "inotify_reader.h"
#include "poll_wait.h"
#include "service_command.h"
#include "service_engine.h"

namespace fsevents {

class ServiceThread {
 public:
  // Makes the engine (the kernel instance, the event store in `storeFolder`) and starts the
  // thread; see opened().
  ServiceThread(InotifyKernel &kernel, FanotifyKernel *fanotifyKernel, std::optional<std::string> storeFolder);
  // Stops the engine once the last snapshots it owes are written, joins the thread, then lets the
  // engine go (the store's recording ends, the kernel instance is closed).
  ~ServiceThread();
  ServiceThread(const ServiceThread &) = delete;
  ServiceThread &operator=(const ServiceThread &) = delete;

  bool opened() const { return thread_.joinable(); }
  // Why the kernel instance could not be opened (an errno), when it could not.
  int openError() const { return engine_.openError(); }
  void post(std::shared_ptr<Command> command) { engine_.post(std::move(command)); }

 private:
  PollWait wait_;
  ServiceEngine engine_;
  // Only here, never in a stepped engine, do threads run: the turns' and the inotify reader's,
  // which shares only the engine's backlog and is ended before the engine closes the instance.
  std::unique_ptr<InotifyReader> reader_;
  std::thread thread_;
};

}  // namespace fsevents

#endif
