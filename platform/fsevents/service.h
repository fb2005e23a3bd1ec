// The one events service of the process, like the real system's single daemon: one kernel
// instance, one reader thread that only drains it, and one worker thread that turns records
// into events for every stream that was started. It runs while some stream wants watching and
// stops its threads when the last one is invalidated, so an unloaded library leaves none behind.
#ifndef FSEVENTS_STANDIN_SERVICE_H
#define FSEVENTS_STANDIN_SERVICE_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chunk_queue.h"
#include "kernel.h"
#include "kernel_reader.h"
#include "stream.h"
#include "watch_sink.h"
#include "watcher.h"

namespace fsevents {

class Service final : public WatchSink {
 public:
  static Service &instance();

  // Starts the stream's delivery; the first start also sets up its watches and replays its history.
  bool start(Stream &stream);
  // The stream wants nothing watched any more (invalidated).
  void forget(Stream &stream);
  void exclude(Stream &stream, std::vector<std::string> paths);
  // A ticket to wait for (0 when the service is not running): the worker has handled every
  // record the kernel had queued when it was asked, and the stream's batch is on its way.
  uint64_t requestFlush(Stream &stream);
  void waitFlushed(uint64_t ticket);

  bool useKernel(Kernel *kernel);

 private:
  Service() = default;
  ~Service() = default;

  Kernel &kernel();
  bool launch();
  // Called with the lifecycle lock held and the state lock released.
  void shutDown();
  bool resolveScope(Stream &stream);
  Interest interest() const;
  bool rootRefused(Stream &stream);
  void replayHistory(Stream &stream);
  void run();
  void handle(const Chunk &chunk);
  std::optional<Clock::time_point> nextDeadline() const;
  // Mount and Unmount events for mount points under the streams, and the watches made right.
  void mountsChanged();
  void mountEvent(const std::string &mountPoint, FSEventStreamEventFlags flag);

  void changed(const Change &change) override;
  void cannotWatch(const std::string &folder) override;
  void rootChanged(const std::string &path) override;
  void lost(FSEventStreamEventFlags dropFlag) override;

  // Serialises starting, stopping and reconfiguring the service; taken before `mutex_`.
  std::mutex lifecycle_;
  // Guards everything below and the scopes of the streams.
  mutable std::mutex mutex_;
  std::condition_variable flushed_;
  Kernel *kernel_ = nullptr;
  std::unique_ptr<ChunkQueue> queue_;
  std::unique_ptr<KernelReader> reader_;
  std::unique_ptr<Watcher> watcher_;
  std::thread worker_;
  bool running_ = false;
  bool stopping_ = false;
  std::vector<Stream *> streams_;
  uint64_t nextTicket_ = 0;
  uint64_t doneTicket_ = 0;
  std::set<std::string> mountPoints_;
  // The time of the round being handled, for the events it makes.
  Clock::time_point now_;
};

}  // namespace fsevents

#endif
