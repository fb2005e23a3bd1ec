/*
 * Shares one service thread among the streams of the process and passes it their requests as
 * commands. The first stream to enter creates the thread and the last to leave ends it, counted by
 * users_ under lifecycle_. Start, forget and exclude wait until their command is done, under the
 * mutex_ and done_ that the thread is also given; a flush returns its command without waiting.
 */
#include "service.h"

#include <cerrno>
#include <cstring>

#include "log_line.h"
#include "service_thread.h"
#include "stream.h"

namespace fsevents {

Service &Service::instance() {
  static Service &service = *new Service;
  return service;
}

bool useKernel(Kernel *kernel) { return Service::instance().useKernel(kernel); }

// The thread takes its kernels when it is constructed, so they can be changed only while there is
// none.
bool Service::useKernel(Kernel *kernel) {
  std::lock_guard<std::mutex> life(lifecycle_);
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

// The user is counted only once a thread has opened, so a failed call must not be paired with
// leave().
bool Service::enter() {
  std::lock_guard<std::mutex> life(lifecycle_);
  if (!thread_) {
    Kernel &kernel = kernel_ != nullptr ? *kernel_ : inotifyKernel();
    auto thread = std::make_unique<ServiceThread>(kernel, fanotifyKernel_, mutex_, done_);
    if (!thread->opened()) {
      const int error = thread->openError();
      if (error == EMFILE)
        logLine("cannot watch: the inotify instance limit is reached; raise fs.inotify.max_user_instances "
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

// Returns null when no thread runs, so that a caller does not wait for a command nobody will carry
// out.
std::shared_ptr<Command> Service::post(std::shared_ptr<Command> command) {
  std::lock_guard<std::mutex> life(lifecycle_);
  if (!thread_) return nullptr;
  thread_->post(command);
  return command;
}

void Service::wait(const std::shared_ptr<Command> &command) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before sleeping, so a command already done returns at once.
  done_.wait(lock, [&] { return command->done; });
}

bool Service::start(Stream &stream) {
  auto command = std::make_shared<Command>();
  command->kind = Command::kStart;
  command->stream = &stream;
  // Each start reads it anew: the first start of a stream chooses its back ends.
  command->backend = backendChoiceFromEnvironment(command->backendGiven);
  // A stream already served still holds its place in users_, so starting it again must not enter a
  // second time.
  if (stream.servedByService()) {
    if (!post(command)) return false;
    wait(command);
    return command->succeeded;
  }
  if (!enter()) return false;
  post(command);
  wait(command);
  if (command->succeeded) {
    stream.setServedByService(true);
    return true;
  }
  // Gives back the place enter() took, which ends the thread if no other stream holds one.
  leave();
  return false;
}

void Service::forget(Stream &stream) {
  if (!stream.servedByService()) return;
  std::shared_ptr<Command> command = post(Command::kForget, stream);
  // The command holds a bare pointer to the stream, so the thread must be done with it before the
  // caller can let the stream go.
  if (command) wait(command);
  stream.setServedByService(false);
  leave();
}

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
