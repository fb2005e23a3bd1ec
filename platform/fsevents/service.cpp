#include "service.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "devices.h"
#include "event_ids.h"
#include "journal.h"
#include "log_line.h"
#include "paths.h"

namespace fsevents {
namespace {

// The most the worker may fall behind the reader before records are dropped (and reported so).
constexpr size_t kQueuedBytesLimit = 64 * 1024 * 1024;

std::string resolved(const std::string &path, const StreamScope &scope, bool relativeToDevice) {
  if (!relativeToDevice) return canonicalPath(path);
  if (path.empty()) return scope.deviceRoot;
  return canonicalPath(scope.deviceRoot + "/" + path);
}

}  // namespace

Service &Service::instance() {
  static Service &service = *new Service;
  return service;
}

bool useKernel(Kernel *kernel) { return Service::instance().useKernel(kernel); }

bool Service::useKernel(Kernel *kernel) {
  std::lock_guard<std::mutex> life(lifecycle_);
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return false;
  kernel_ = kernel;
  return true;
}

Kernel &Service::kernel() { return kernel_ != nullptr ? *kernel_ : inotifyKernel(); }

bool Service::start(Stream &stream) {
  std::lock_guard<std::mutex> life(lifecycle_);
  std::unique_lock<std::mutex> lock(mutex_);
  now_ = Clock::now();
  if (std::find(streams_.begin(), streams_.end(), &stream) == streams_.end()) {
    if (!resolveScope(stream)) return false;
    if (!running_ && !launch()) return false;
    streams_.push_back(&stream);
    watcher_->watch(interest());
    if (rootRefused(stream)) {
      streams_.erase(std::find(streams_.begin(), streams_.end(), &stream));
      if (!streams_.empty()) {
        watcher_->watch(interest());
        return false;
      }
      lock.unlock();
      shutDown();
      return false;
    }
    if (stream.setup().sinceWhen != kFSEventStreamEventIdSinceNow) replayHistory(stream);
  }
  stream.resume(now_);
  lock.unlock();
  queue_->poke();
  return true;
}

void Service::forget(Stream &stream) {
  std::lock_guard<std::mutex> life(lifecycle_);
  std::unique_lock<std::mutex> lock(mutex_);
  auto found = std::find(streams_.begin(), streams_.end(), &stream);
  if (found == streams_.end()) return;
  streams_.erase(found);
  if (!streams_.empty()) {
    watcher_->watch(interest());
    return;
  }
  lock.unlock();
  shutDown();
}

void Service::exclude(Stream &stream, std::vector<std::string> paths) {
  std::lock_guard<std::mutex> life(lifecycle_);
  std::lock_guard<std::mutex> lock(mutex_);
  stream.givenExclusions() = std::move(paths);
  if (std::find(streams_.begin(), streams_.end(), &stream) == streams_.end()) return;
  if (resolveScope(stream)) watcher_->watch(interest());
}

uint64_t Service::requestFlush(Stream &stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!running_) return 0;
  uint64_t ticket = ++nextTicket_;
  stream.askFlush(ticket);
  reader_->requestDrain(ticket);
  return ticket;
}

void Service::waitFlushed(uint64_t ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  flushed_.wait(lock, [&] { return !running_ || doneTicket_ >= ticket; });
}

bool Service::launch() {
  int fd = kernel().open();
  if (fd < 0) {
    if (fd == -EMFILE)
      logLine("cannot watch: the inotify instance limit is reached; raise fs.inotify.max_user_instances "
              "(for example: sysctl fs.inotify.max_user_instances=1024)");
    else
      logLine("cannot watch: no inotify instance (%s)", std::strerror(-fd));
    return false;
  }
  std::vector<std::string> points = mountPoints();
  mountPoints_ = std::set<std::string>(points.begin(), points.end());
  queue_ = std::make_unique<ChunkQueue>(kQueuedBytesLimit);
  watcher_ = std::make_unique<Watcher>(kernel(), *this);
  reader_ = std::make_unique<KernelReader>(kernel(), fd, *queue_);
  running_ = true;
  stopping_ = false;
  worker_ = std::thread([this] { run(); });
  return true;
}

void Service::shutDown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    running_ = false;
    flushed_.notify_all();
  }
  queue_->poke();
  worker_.join();
  // The reader goes before the kernel it reads and the queue it fills.
  reader_.reset();
  kernel().close();
  std::lock_guard<std::mutex> lock(mutex_);
  watcher_.reset();
  queue_.reset();
}

bool Service::resolveScope(Stream &stream) {
  const StreamSetup &setup = stream.setup();
  StreamScope scope;
  scope.fileEvents = stream.itemLevel();
  if (setup.relativeToDevice) {
    std::optional<std::string> mount = mountPointOf(setup.device);
    if (!mount) return false;
    scope.deviceRoot = canonicalPath(*mount);
  }
  for (const std::string &path : setup.paths) scope.roots.push_back(resolved(path, scope, setup.relativeToDevice));
  for (const std::string &path : stream.givenExclusions())
    scope.exclusions.push_back(resolved(path, scope, setup.relativeToDevice));
  stream.scope() = std::move(scope);
  return true;
}

Interest Service::interest() const {
  std::vector<WatchedRoot> roots;
  for (Stream *stream : streams_) {
    const StreamSetup &setup = stream->setup();
    std::optional<dev_t> device = setup.relativeToDevice ? std::optional<dev_t>(setup.device) : std::nullopt;
    for (const std::string &root : stream->scope().roots) roots.push_back({root, stream->scope().exclusions, device});
  }
  return Interest(std::move(roots));
}

bool Service::rootRefused(Stream &stream) {
  const std::vector<std::string> &roots = stream.scope().roots;
  return std::any_of(roots.begin(), roots.end(),
                     [&](const std::string &root) { return watcher_->errorAt(root) == ENOSPC; });
}

void Service::replayHistory(Stream &stream) {
  const StreamScope &scope = stream.scope();
  const FSEventStreamEventId after = stream.setup().sinceWhen;
  Journal &journal = Journal::instance();
  for (const std::string &root : scope.roots)
    if (journal.lostSince(deviceOf(root), after))
      stream.offer({scope.folderPath(root), kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagUserDropped,
                    nextEventId(), 0},
                   now_);
  for (const JournalEntry &entry : journal.since(after, [&](const std::string &path) { return scope.covers(path); })) {
    std::optional<std::string> path = scope.changePath(entry.path);
    if (path) stream.offer({std::move(*path), stream.itemLevel() ? entry.flags : 0, entry.id, entry.inode}, now_);
  }
  // An id of its own, so ids keep rising through the batch.
  stream.offer({scope.folderPath(scope.roots.front()), kFSEventStreamEventFlagHistoryDone, nextEventId(), 0}, now_);
}

void Service::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    std::optional<Clock::time_point> deadline = nextDeadline();
    lock.unlock();
    std::deque<Chunk> chunks = queue_->wait(deadline);
    lock.lock();
    if (stopping_) break;
    now_ = Clock::now();
    for (const Chunk &chunk : chunks) handle(chunk);
    watcher_->tick(now_);
    for (Stream *stream : streams_) stream->releaseDue(now_, doneTicket_);
    flushed_.notify_all();
  }
}

void Service::handle(const Chunk &chunk) {
  switch (chunk.kind) {
    case Chunk::kRecords:
      watcher_->process(chunk.bytes.data(), chunk.bytes.size());
      break;
    case Chunk::kDrained: {
      const bool flushing = chunk.ticket > doneTicket_;
      watcher_->drained(now_, flushing);
      if (flushing) doneTicket_ = chunk.ticket;
      break;
    }
    case Chunk::kDropped:
      lost(kFSEventStreamEventFlagUserDropped);
      watcher_->rebuild();
      break;
    case Chunk::kMountsChanged:
      mountsChanged();
      break;
  }
}

void Service::mountsChanged() {
  std::vector<std::string> points = mountPoints();
  std::set<std::string> now(points.begin(), points.end());
  for (const std::string &point : now)
    if (!mountPoints_.count(point)) mountEvent(point, kFSEventStreamEventFlagMount);
  for (const std::string &point : mountPoints_)
    if (!now.count(point)) mountEvent(point, kFSEventStreamEventFlagUnmount);
  mountPoints_ = std::move(now);
  // A folder mounted over is another folder now, and one uncovered is the old one again.
  watcher_->watch(interest());
}

void Service::mountEvent(const std::string &mountPoint, FSEventStreamEventFlags flag) {
  for (Stream *stream : streams_)
    if (stream->scope().covers(mountPoint))
      stream->offer({stream->scope().folderPath(mountPoint), flag, nextEventId(), 0}, now_);
}

std::optional<Clock::time_point> Service::nextDeadline() const {
  std::optional<Clock::time_point> deadline = watcher_->deadline();
  for (Stream *stream : streams_) {
    std::optional<Clock::time_point> due = stream->nextDue();
    if (due && (!deadline || *due < *deadline)) deadline = due;
  }
  return deadline;
}

void Service::changed(const Change &change) {
  const FSEventStreamEventId id = nextEventId();
  const dev_t device = change.device != 0 ? change.device : deviceOf(change.path);
  Journal::instance().record(device, {id, CFAbsoluteTimeGetCurrent(), change.path, change.flags, change.inode});
  for (Stream *stream : streams_) {
    std::optional<std::string> path = stream->scope().changePath(change.path);
    if (path) stream->offer({std::move(*path), stream->itemLevel() ? change.flags : 0, id, change.inode}, now_);
  }
}

void Service::cannotWatch(const std::string &folder) {
  for (Stream *stream : streams_)
    if (stream->scope().covers(folder))
      stream->offer({stream->scope().folderPath(folder), kFSEventStreamEventFlagMustScanSubDirs, nextEventId(), 0}, now_);
}

void Service::rootChanged(const std::string &path) {
  for (Stream *stream : streams_) {
    if (!stream->wantsRootChanges()) continue;
    const std::vector<std::string> &roots = stream->scope().roots;
    for (size_t i = 0; i < roots.size(); ++i)
      if (isAtOrUnder(roots[i], path))
        stream->offer({stream->setup().paths[i], kFSEventStreamEventFlagRootChanged, 0, 0}, now_);
  }
}

void Service::lost(FSEventStreamEventFlags dropFlag) {
  for (Stream *stream : streams_)
    for (const std::string &root : stream->scope().roots)
      stream->offer({stream->scope().folderPath(root), kFSEventStreamEventFlagMustScanSubDirs | dropFlag, nextEventId(), 0},
                    now_);
}

}  // namespace fsevents
