/*
 * Owns the one service thread and turns calls on a stream into commands posted to it. The thread
 * is made by the first start that needs it, counted once per served stream, and joined when the
 * count returns to zero. lifecycle_ guards the thread pointer, the count and the chosen kernels,
 * and is released before waiting for an answer, so one slow command does not keep other callers
 * from posting.
 */
#include "service.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "event_ids.h"
#include "log_line.h"
#include "service_thread.h"
#include "store_ids.h"
#include "store_location.h"
#include "stream.h"

namespace fsevents {
namespace {

// How long an exiting process waits for the snapshots of the roots still watched.
constexpr auto kExitBound = std::chrono::seconds(5);

}  // namespace

Service &Service::instance() {
  // Never destroyed, so the exit handler and calls made during static destruction still find it.
  static Service &service = *new Service;
  return service;
}

// Runs at exit, or when a host unloads the library (with nothing started, it does nothing).
Service::Service() {
  std::atexit([] { instance().exiting(); });
}

void Service::exiting() {
  auto command = std::make_shared<Command>();
  command->kind = Command::kExit;
  command->stream = nullptr;
  {
    std::lock_guard<std::mutex> life(lifecycle_);
    if (!thread_) return;
    thread_->post(command);
  }
  // The wait is bounded, so a snapshot that is slow to be written cannot hold up the exit for
  // longer than kExitBound.
  command->answer.waitFor(kExitBound);
}

FSEventStreamEventId Service::currentId() {
  {
    std::lock_guard<std::mutex> life(lifecycle_);
    // A running thread's store chose the counter; without one, nothing else issues ids now.
    if (!thread_)
      if (std::optional<std::string> folder = usableStoreFolder(storeFolderFromEnvironment()))
        if (!usesStoreEventIds(*folder)) useStoreEventIds(*folder);
  }
  return currentEventId();
}

bool useInotifyKernel(InotifyKernel *kernel) { return Service::instance().useInotifyKernel(kernel); }

bool Service::useInotifyKernel(InotifyKernel *kernel) {
  std::lock_guard<std::mutex> life(lifecycle_);
  // The kernel is handed over when the thread is made, so a change is refused while one runs.
  if (thread_) return false;
  kernel_ = kernel;
  return true;
}

bool useFanotifyKernel(FanotifyKernel *kernel) { return Service::instance().useFanotifyKernel(kernel); }

bool Service::useFanotifyKernel(FanotifyKernel *kernel) {
  std::lock_guard<std::mutex> life(lifecycle_);
  if (thread_) return false;
  fanotifyKernel_ = kernel;
  return true;
}

// Success adds a user that a later leave() must give back. On failure the new thread is dropped
// and the count stays as it was.
bool Service::enter() {
  std::lock_guard<std::mutex> life(lifecycle_);
  if (!thread_) {
    InotifyKernel &kernel = kernel_ != nullptr ? *kernel_ : realInotifyKernel();
    auto thread = std::make_unique<ServiceThread>(kernel, fanotifyKernel_, storeFolderFromEnvironment());
    if (!thread->opened()) {
      const int error = thread->openError();
      if (error == EMFILE)
        logLine(
            "cannot watch: the inotify instance limit is reached; raise fs.inotify.max_user_instances "
            "(for example: sysctl fs.inotify.max_user_instances=1024)");
      else
        logLine("cannot watch: no inotify instance (%s)", std::strerror(error));
      return false;
    }
    thread_ = std::move(thread);
  }
  ++users_;
  return true;
}

void Service::leave() {
  std::unique_ptr<ServiceThread> stopped;
  {
    std::lock_guard<std::mutex> life(lifecycle_);
    // With two streams served, the first leave brings the count to 1 and returns; the second
    // brings it to 0 and stops the thread. That join holds lifecycle_, so the service thread must
    // not wait for this lock.
    if (--users_ != 0) return;
    stopped = std::move(thread_);
    // Joined while the lock is held, so a start that follows makes a thread of its own.
    stopped.reset();
  }
}

std::shared_ptr<Command> Service::post(Command::Kind kind, Stream &stream, std::vector<std::string> paths) {
  auto command = std::make_shared<Command>();
  command->kind = kind;
  command->stream = &stream;
  command->paths = std::move(paths);
  return post(std::move(command));
}

std::shared_ptr<Command> Service::post(std::shared_ptr<Command> command) {
  std::lock_guard<std::mutex> life(lifecycle_);
  // Null means no thread runs and nothing will answer, so callers must check before they wait.
  if (!thread_) return nullptr;
  thread_->post(command);
  return command;
}

void Service::wait(const std::shared_ptr<Command> &command) { command->answer.wait(); }

bool Service::start(Stream &stream) {
  auto command = std::make_shared<Command>();
  command->kind = Command::kStart;
  command->stream = &stream;
  // Each start reads it anew: the first start of a stream chooses its back ends.
  command->backend = backendChoiceFromEnvironment(command->backendGiven);
  // A stream already served holds its place in the count, so starting it again only posts.
  if (stream.servedByService()) {
    if (!post(command)) return false;
    wait(command);
    return command->answer.succeeded();
  }
  if (!enter()) return false;
  // The user just added keeps the thread alive, so this post cannot come back null.
  post(command);
  wait(command);
  if (command->answer.succeeded()) {
    stream.setServedByService(true);
    return true;
  }
  leave();
  return false;
}

// Waits for the answer because the command holds a bare pointer to the stream, then gives back the
// user its start took.
void Service::forget(Stream &stream) {
  if (!stream.servedByService()) return;
  std::shared_ptr<Command> command = post(Command::kForget, stream);
  if (command) wait(command);
  stream.setServedByService(false);
  leave();
}

void Service::stopped(Stream &stream) {
  if (stream.servedByService()) post(Command::kStop, stream);
}

void Service::roomFreed(Stream &stream) { post(Command::kRoom, stream); }

void Service::exclude(Stream &stream, std::vector<std::string> paths) {
  // Set before the check, so a stream not yet served keeps its exclusions too.
  stream.setGivenExclusions(std::move(paths));
  if (!stream.servedByService()) return;
  std::shared_ptr<Command> command = post(Command::kExclude, stream);
  if (command) wait(command);
}

std::shared_ptr<Command> Service::requestFlush(Stream &stream) {
  if (!stream.servedByService()) return nullptr;
  return post(Command::kFlush, stream);
}

}  // namespace fsevents
