#include "service_thread.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "devices.h"
#include "event_ids.h"
#include "journal.h"
#include "log_line.h"
#include "paths.h"
#include "inotify_records.h"
#include "store_location.h"
#include "stream.h"

namespace fsevents {
namespace {

// The kernel's queue is emptied this often while records are handled: it holds 16384 records by
// default, far more than writers can make meanwhile.
constexpr size_t kRecordsBetweenPulls = 512;
// Records waiting to be handled, at most; past this they are dropped, and the loss reported.
constexpr size_t kBacklogBytes = 64 * 1024 * 1024;
// Records that keep coming are taken in rounds this far apart: a flood costs a few large reads
// instead of one per record, and the kernel's queue holds a round's records easily. A record
// after a quiet spell is read at once, and a command ends a rest.
constexpr auto kFloodRest = std::chrono::milliseconds(1);
// A file-system mark sees every change on the file system, most of them outside every root: the
// fanotify group rests only once this many events come within one round, so that a change in a
// root amid a light murmur elsewhere is read at once.
constexpr size_t kFanotifyFlood = 32;
// A slice of listing between two drains of the kernel.
constexpr auto kListingSlice = std::chrono::milliseconds(2);
// A replay's next page is asked for once fewer than this wait for its client.
constexpr size_t kReplayRoom = 8192;
// How often the store is told that every change so far was handed to it: a process killed
// later leaves a recording that ends there.
constexpr auto kBeatEvery = std::chrono::seconds(2);

// A path stream's roots are resolved; a device stream's paths are places on the device, taken as
// they are (only "." and ".." folded): a root that is a symbolic link is the link itself.
std::string resolved(const std::string &path, const std::string &deviceRoot, bool relativeToDevice) {
  if (!relativeToDevice) return canonicalPath(path);
  if (path.empty()) return deviceRoot;
  return lexicalPath(deviceRoot + "/" + path);
}

bool ownsChange(const Change &change, pid_t self) { return change.pid != 0 && change.pid == self; }

std::vector<WatchedRoot> watchedRoots(const Stream &stream) {
  const StreamSetup &setup = stream.setup();
  std::optional<dev_t> device = setup.relativeToDevice ? std::optional<dev_t>(setup.device) : std::nullopt;
  std::vector<WatchedRoot> roots;
  for (const std::string &root : stream.scope().roots) roots.push_back({root, stream.scope().exclusions, device});
  return roots;
}

std::unique_ptr<EventStore> openStore(std::optional<std::string> folder) {
  if (!folder) return nullptr;
  auto store = std::make_unique<EventStore>(std::move(folder));
  if (!store->on()) return nullptr;
  return store;
}

}  // namespace

ServiceThread::ServiceThread(InotifyKernel &kernel, FanotifyKernel *fanotifyKernel,
                             std::optional<std::string> storeFolder, std::mutex &doneMutex,
                             std::condition_variable &done)
    : kernel_(kernel),
      kernelFd_(kernel.open()),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      mountsFd_(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)),
      doneMutex_(doneMutex),
      done_(done),
      pid_(getpid()),
      tree_(kernel, inotifySink_),
      fanotify_(fanotifySink_, fanotifyKernel),
      backlog_(kernel, kBacklogBytes) {
  if (kernelFd_ < 0 || wakeFd_ < 0) return;
  store_ = openStore(std::move(storeFolder));
  std::vector<std::string> points = mountPoints();
  mountPoints_ = std::set<std::string>(points.begin(), points.end());
  reader_ = std::make_unique<InotifyReader>(backlog_, kernelFd_, [this] {
    uint64_t one = 1;
    ssize_t ignored = write(wakeFd_, &one, sizeof one);
    (void)ignored;
  });
  thread_ = std::thread([this] { run(); });
}

ServiceThread::~ServiceThread() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(inboxMutex_);
      stopping_ = true;
    }
    uint64_t one = 1;
    ssize_t ignored = write(wakeFd_, &one, sizeof one);
    (void)ignored;
    thread_.join();
  }
  reader_.reset();
  store_.reset();
  if (kernelFd_ >= 0) kernel_.close();
  if (wakeFd_ >= 0) close(wakeFd_);
  if (mountsFd_ >= 0) close(mountsFd_);
}

void ServiceThread::post(std::shared_ptr<Command> command) {
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    inbox_.push_back(std::move(command));
  }
  uint64_t one = 1;
  ssize_t ignored = write(wakeFd_, &one, sizeof one);
  (void)ignored;
}

void ServiceThread::postTask(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    tasks_.push_back(std::move(task));
  }
  uint64_t one = 1;
  ssize_t ignored = write(wakeFd_, &one, sizeof one);
  (void)ignored;
}

void ServiceThread::run() {
  for (;;) {
    {
      // Checked before each wait: the task that ends the last lingering root wakes the thread
      // once, and nothing else may come after it.
      std::lock_guard<std::mutex> lock(inboxMutex_);
      // A root let go of stays recorded until its snapshot is written.
      if (stopping_ && lingering_.empty()) break;
    }
    waitForWork();
    now_ = Clock::now();
    if (drainInotify(false)) lastRecords_ = now_;
    noteFanotifyEvents(fanotify_.drain());
    takeCommands();
    if (tree_.busy()) tree_.work(Clock::now() + kListingSlice);
    for (auto command = inProgress_.begin(); command != inProgress_.end();)
      command = progressed(**command) ? inProgress_.erase(command) : command + 1;
    now_ = Clock::now();
    tree_.tick(now_);
    releaseDue();
    beat();
    if (store_) store_->handOver();
  }
  for (const std::shared_ptr<Command> &command : inProgress_) complete(*command, false);
}

void ServiceThread::noteFanotifyEvents(size_t events) {
  if (now_ >= fanotifyRoundStart_ + kFloodRest) {
    fanotifyRoundStart_ = now_;
    fanotifyRoundEvents_ = 0;
  }
  fanotifyRoundEvents_ += events;
  if (fanotifyRoundEvents_ >= kFanotifyFlood) lastFanotifyFlood_ = now_;
}

void ServiceThread::waitForWork() {
  // The mount table signals each change once as a priority event. The fanotify group is -1,
  // which poll passes over, until a root takes it.
  pollfd fds[4] = {{wakeFd_, POLLIN, 0}, {mountsFd_, POLLPRI, 0}, {kernelFd_, POLLIN, 0}, {fanotify_.fd(), POLLIN, 0}};
  int timeout = -1;
  if (tree_.busy() || fanotify_.busy()) {
    timeout = 0;
  } else if (std::optional<Clock::time_point> due = nextDeadline()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
    timeout = static_cast<int>(std::clamp<long long>(left, 0, 60 * 1000));
  }
  // In a flood, each kernel interface waits out the rest of its round; commands do not.
  const Clock::time_point before = Clock::now();
  auto rest = [&](pollfd &kernel, Clock::time_point flooded) {
    const Clock::time_point restEnd = flooded + kFloodRest;
    if (before >= restEnd || timeout == 0) return;
    kernel.fd = -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(restEnd - before).count();
    timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
  };
  rest(fds[2], lastRecords_);
  rest(fds[3], lastFanotifyFlood_);
  if (poll(fds, 4, timeout) < 0) return;
  now_ = Clock::now();
  if (fds[0].revents & POLLIN) {
    uint64_t count;
    ssize_t ignored = read(wakeFd_, &count, sizeof count);
    (void)ignored;
  }
  if (fds[1].revents & (POLLPRI | POLLERR)) mountsChanged();
}

// The tree takes a drain's end for its records having caught up with the disk (a listing is
// trusted, a folder is watched by the name the records give it, a rename's first half is given
// up), so the drain ends only once the kernel's queue is found dry after the last record taken.
bool ServiceThread::drainInotify(bool flushing) {
  bool found = false;
  for (;;) {
    backlog_.pull();
    if (!backlog_.waiting()) break;
    found = true;
    handleInotifyBacklog();
  }
  tree_.drained(now_, flushing);
  return found;
}

void ServiceThread::handleInotifyBacklog() {
  Record record;
  size_t handled = 0;
  for (InotifyBacklog::Taken taken; (taken = backlog_.take(record)) != InotifyBacklog::Taken::kNothing;) {
    // Records let go of in the backlog are lost as surely as in the kernel.
    if (taken == InotifyBacklog::Taken::kLoss)
      tree_.lose(kFSEventStreamEventFlagUserDropped);
    else
      tree_.process(record);
    if (++handled % kRecordsBetweenPulls == 0) backlog_.pull();
  }
}

void ServiceThread::takeCommands() {
  std::vector<std::shared_ptr<Command>> taken;
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    taken.swap(inbox_);
    tasks.swap(tasks_);
  }
  for (const std::function<void()> &task : tasks) task();
  for (const std::shared_ptr<Command> &command : taken) begin(command);
}

void ServiceThread::begin(const std::shared_ptr<Command> &command) {
  switch (command->kind) {
    case Command::kStart:
      beginStart(command);
      break;
    case Command::kForget:
      forget(*command->stream, true);
      complete(*command, true);
      return;
    case Command::kStop:
      if (attached(*command->stream)) snapshotRoots(*command->stream);
      complete(*command, true);
      return;
    case Command::kRoom:
      roomFreed(*command->stream);
      complete(*command, true);
      return;
    case Command::kExit:
      snapshotForExit(command);
      return;
    case Command::kExclude:
      beginExclude(*command);
      break;
    case Command::kFlush:
      // Everything the kernel had queued when the flush was asked, and the folders being listed
      // for what they hold.
      drainInotify(true);
      fanotify_.flush();
      command->reportMark = tree_.reportMark();
      break;
  }
  if (!command->done) inProgress_.push_back(command);
}

bool ServiceThread::progressed(Command &command) {
  for (uint64_t job : command.jobs)
    if (!tree_.finished(job)) return false;
  switch (command.kind) {
    case Command::kStart:
      finishStart(command);
      break;
    case Command::kFlush:
      if (tree_.reportedThrough() < command.reportMark) return false;
      if (attached(*command.stream)) command.stream->releaseNow(now_);
      complete(command, true);
      break;
    case Command::kExclude: {
      // Recorded afresh once the new exclusions' watches are in place, unless a later change
      // replaced them already.
      const std::vector<WatchedRoot> current =
          attached(*command.stream) ? watchedRoots(*command.stream) : std::vector<WatchedRoot>();
      for (const WatchedRoot &root : command.recordWhenDone)
        if (std::find(current.begin(), current.end(), root) != current.end()) beginRecording(root);
      complete(command, true);
      break;
    }
    default:
      complete(command, true);
      break;
  }
  return true;
}

void ServiceThread::complete(Command &command, bool succeeded) {
  std::lock_guard<std::mutex> lock(doneMutex_);
  command.done = true;
  command.succeeded = succeeded;
  done_.notify_all();
}

bool ServiceThread::attached(const Stream &stream) const {
  return std::find(streams_.begin(), streams_.end(), &stream) != streams_.end();
}

void ServiceThread::beginStart(const std::shared_ptr<Command> &command) {
  Stream &stream = *command->stream;
  if (attached(stream)) {
    stream.resume(now_);
    complete(*command, true);
    return;
  }
  if (!resolveScope(stream) || !chooseBackends(stream, *command)) {
    complete(*command, false);
    return;
  }
  // History first, then what happens from here on: from the journal at once when it holds all
  // of it, else from the store's plan once the roots are watched, with what comes meanwhile held.
  if (stream.setup().sinceWhen != kFSEventStreamEventIdSinceNow) {
    // The stream records from here on, so the journal must reach this very id.
    const FSEventStreamEventId present = nextEventId();
    if (store_ && !journalCovers(stream, present))
      replays_.push_back({&stream, command, ++replayTokens_, {}});
    else
      replayHistory(stream, present);
  }
  streams_.push_back(&stream);
  noteFileIdsWanted();
  const std::vector<WatchedRoot> roots = watchedRoots(stream);
  for (size_t i = 0; i < roots.size(); ++i)
    if (stream.scope().backends[i] == Backend::kInotify) command->jobs.push_back(tree_.addRoot(roots[i]));
}

bool ServiceThread::chooseBackends(Stream &stream, const Command &command) {
  StreamScope &scope = stream.scope();
  scope.backends.assign(scope.roots.size(), Backend::kInotify);
  if (!command.backend) {
    logLine("FSEventStreamStart: FSEVENTS_BACKEND is \"%s\"; it must be auto, inotify or fanotify",
            command.backendGiven.c_str());
    return false;
  }
  if (*command.backend != BackendChoice::kInotify) {
    const std::vector<WatchedRoot> roots = watchedRoots(stream);
    for (size_t i = 0; i < roots.size(); ++i) {
      std::optional<std::string> refusal = fanotify_.add(roots[i]);
      if (!refusal) {
        scope.backends[i] = Backend::kFanotify;
        debugLine("\"%s\" is watched with fanotify", roots[i].path.c_str());
      } else if (*command.backend == BackendChoice::kAuto) {
        debugLine("\"%s\" is watched with inotify: %s", roots[i].path.c_str(), refusal->c_str());
      } else {
        logLine("FSEventStreamStart: cannot watch \"%s\" with fanotify: %s", roots[i].path.c_str(), refusal->c_str());
        // None of the stream is watched.
        for (size_t j = 0; j < i; ++j)
          if (scope.backends[j] == Backend::kFanotify) fanotify_.remove(roots[j]);
        return false;
      }
    }
  }
  stream.setBackends(scope.backends);
  return true;
}

void ServiceThread::finishStart(Command &command) {
  Stream &stream = *command.stream;
  if (!attached(stream)) {
    complete(command, false);
    return;
  }
  bool refused = false;
  const StreamScope &scope = stream.scope();
  for (size_t i = 0; i < scope.roots.size(); ++i) {
    if (scope.backends[i] != Backend::kInotify) continue;
    const std::string &root = scope.roots[i];
    const InotifyTree::Refusal refusal = tree_.refusalAt(root);
    if (refusal.error == ENOSPC) refused = true;
    // A folder above the root that cannot be watched: a move or removal there would go unseen.
    if (refusal.error != 0 && refusal.aboveRoot)
      offer(stream, {stream.scope().folderPath(root), kFSEventStreamEventFlagMustScanSubDirs, nextEventId(), 0}, false);
  }
  if (refused) {
    forget(stream, false);
    stream.discardPending();
    complete(command, false);
    return;
  }
  for (const WatchedRoot &root : watchedRoots(stream)) {
    coverage_.begin(root, nextEventId());
    beginRecording(root);
  }
  if (Replay *replay = replayOf(stream)) {
    const StreamScope &scope = stream.scope();
    const uint64_t token = replay->token;
    store_->planReplay({scope.roots, scope.exclusions, stream.setup().sinceWhen}, pageTaker(token));
    return;
  }
  stream.resume(now_);
  complete(command, true);
}

void ServiceThread::beginExclude(Command &command) {
  Stream &stream = *command.stream;
  if (!attached(stream)) {
    complete(command, true);
    return;
  }
  const std::vector<WatchedRoot> old = watchedRoots(stream);
  const std::vector<Backend> backends = stream.scope().backends;
  resolveScope(stream);
  stream.scope().backends = backends;
  const std::vector<WatchedRoot> now = watchedRoots(stream);
  for (size_t i = 0; i < old.size() && i < now.size(); ++i) {
    if (backends[i] == Backend::kInotify)
      command.jobs.push_back(tree_.replaceRoot(old[i], now[i]));
    else
      fanotify_.replace(old[i], now[i]);
    coverage_.end(old[i], nextEventId());
    coverage_.begin(now[i], nextEventId());
    if (old[i] == now[i]) continue;
    endRecording(old[i]);
    command.recordWhenDone.push_back(now[i]);
  }
}

void ServiceThread::forget(Stream &stream, bool recorded) {
  auto found = std::find(streams_.begin(), streams_.end(), &stream);
  if (found == streams_.end()) return;
  streams_.erase(found);
  noteFileIdsWanted();
  if (Replay *replay = replayOf(stream)) {
    if (!replay->delivering) complete(*replay->start, false);
    replays_.erase(replays_.begin() + (replay - replays_.data()));
  }
  const std::vector<WatchedRoot> roots = watchedRoots(stream);
  for (size_t i = 0; i < roots.size(); ++i) {
    const WatchedRoot &root = roots[i];
    const Backend backend = stream.scope().backends[i];
    if (!recorded || !store_) {
      unwatch(root, backend);
      continue;
    }
    // Watched and recorded until the snapshot's walk is over: then it stands for the time after.
    lingering_.push_back(root);
    store_->snapshot(root.path, [this, root, backend] {
      postTask([this, root, backend] {
        lingering_.erase(std::find(lingering_.begin(), lingering_.end(), root));
        unwatch(root, backend);
      });
    });
  }
}

void ServiceThread::unwatch(const WatchedRoot &root, Backend backend) {
  if (backend == Backend::kInotify)
    tree_.removeRoot(root);
  else
    fanotify_.remove(root);
  coverage_.end(root, nextEventId());
  endRecording(root);
}

void ServiceThread::noteFileIdsWanted() {
  const bool wanted = std::any_of(streams_.begin(), streams_.end(), [](const Stream *stream) {
    return stream->setup().flags & kFSEventStreamCreateFlagUseExtendedData;
  });
  tree_.setFileIdsWanted(wanted);
  fanotify_.setFileIdsWanted(wanted);
}

void ServiceThread::snapshotRoots(Stream &stream) {
  if (!store_) return;
  for (const std::string &root : stream.scope().roots) store_->snapshot(root);
}

// The process is exiting: each recorded root is snapshotted while it is still recorded, and the
// store told that everything so far was handed over; the recordings end where the process does.
void ServiceThread::snapshotForExit(const std::shared_ptr<Command> &command) {
  if (!store_ || recorded_.empty()) {
    complete(*command, true);
    return;
  }
  auto left = std::make_shared<size_t>(recorded_.size());
  for (const Recorded &recorded : recorded_)
    store_->snapshot(recorded.root.path, [this, command, left] {
      postTask([this, command, left] {
        if (--*left != 0) return;
        store_->heartbeat();
        store_->whenWritten([this, command] { complete(*command, true); });
      });
    });
}

void ServiceThread::beginRecording(const WatchedRoot &root) {
  if (!store_) return;
  std::vector<std::string> exclusions = root.exclusions;
  // A device stream does not descend into the file systems mounted below its root.
  if (root.device)
    for (const std::string &point : mountPoints_)
      if (isStrictlyUnder(point, root.path)) exclusions.push_back(point);
  store_->beginRecording(root.path, exclusions);
  recorded_.push_back({root, std::move(exclusions)});
}

void ServiceThread::endRecording(const WatchedRoot &root) {
  auto found = std::find_if(recorded_.begin(), recorded_.end(), [&](const Recorded &r) { return r.root == root; });
  if (found == recorded_.end()) return;
  store_->endRecording(found->root.path, found->exclusions);
  recorded_.erase(found);
}

bool ServiceThread::resolveScope(Stream &stream) {
  const StreamSetup &setup = stream.setup();
  StreamScope scope;
  scope.fileEvents = stream.itemLevel();
  if (setup.relativeToDevice) {
    std::optional<std::string> mount = mountPointOf(setup.device);
    if (!mount) return false;
    scope.deviceRoot = canonicalPath(*mount);
  }
  for (const std::string &path : setup.paths)
    scope.roots.push_back(resolved(path, scope.deviceRoot, setup.relativeToDevice));
  for (const std::string &path : stream.givenExclusions())
    scope.exclusions.push_back(resolved(path, scope.deviceRoot, setup.relativeToDevice));
  stream.scope() = std::move(scope);
  return true;
}

void ServiceThread::releaseDue() {
  for (Stream *stream : streams_) stream->releaseDue(now_);
}

void ServiceThread::beat() {
  if (recorded_.empty() || now_ < nextBeat_) return;
  store_->heartbeat();
  nextBeat_ = now_ + kBeatEvery;
}

std::optional<ServiceThread::Clock::time_point> ServiceThread::nextDeadline() const {
  std::optional<Clock::time_point> deadline = tree_.deadline();
  if (!recorded_.empty() && (!deadline || nextBeat_ < *deadline)) deadline = nextBeat_;
  for (Stream *stream : streams_) {
    std::optional<Clock::time_point> due = stream->nextDue();
    if (due && (!deadline || *due < *deadline)) deadline = due;
  }
  return deadline;
}

FSEventStreamEventFlags ServiceThread::journalGap(const std::string &root, FSEventStreamEventId after,
                                                  FSEventStreamEventId present) const {
  if (Journal::instance().lostSince(deviceOf(root), after))
    return kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagUserDropped;
  if (!coverage_.complete(root, after, present)) return kFSEventStreamEventFlagMustScanSubDirs;
  return 0;
}

bool ServiceThread::journalCovers(const Stream &stream, FSEventStreamEventId present) const {
  return std::all_of(stream.scope().roots.begin(), stream.scope().roots.end(),
                     [&](const std::string &root) { return journalGap(root, stream.setup().sinceWhen, present) == 0; });
}

void ServiceThread::replayHistory(Stream &stream, FSEventStreamEventId present) {
  const StreamScope &scope = stream.scope();
  const FSEventStreamEventId after = stream.setup().sinceWhen;
  for (const JournalEntry &entry :
       Journal::instance().since(after, [&](const std::string &path) { return scope.covers(path); })) {
    std::optional<std::string> path = entry.flags & kFSEventStreamEventFlagMustScanSubDirs
                                          ? std::optional<std::string>(scope.folderPath(entry.path))
                                          : scope.changePath(entry.path);
    if (path) stream.offer({std::move(*path), entry.flags, entry.id, entry.inode}, now_);
  }
  // What the journal cannot give is named for a rescan: let go of for room, or never recorded.
  for (const std::string &root : scope.roots) {
    const FSEventStreamEventFlags rescan = journalGap(root, after, present);
    if (rescan == 0) continue;
    if (!store_)
      logLine(
          "no event store (FSEVENTS_STORE=off, or its folder cannot be made): history of %s before this "
          "process is unknown, so it is to be rescanned",
          root.c_str());
    stream.offer({scope.folderPath(root), rescan, nextEventId(), 0}, now_);
  }
  // An id of its own, so ids keep rising through the batch.
  stream.offer({scope.folderPath(scope.roots.front()), kFSEventStreamEventFlagHistoryDone, nextEventId(), 0}, now_);
}

std::function<void(ReplayPlan)> ServiceThread::pageTaker(uint64_t token) {
  return [this, token](ReplayPlan page) {
    // A page is moved along, never copied.
    auto shared = std::make_shared<ReplayPlan>(std::move(page));
    postTask([this, token, shared] { planned(token, std::move(*shared)); });
  };
}

// Historical events first, page after page as the client takes them, then HistoryDone, then what
// came meanwhile.
void ServiceThread::planned(uint64_t token, ReplayPlan page) {
  auto found = std::find_if(replays_.begin(), replays_.end(), [&](const Replay &r) { return r.token == token; });
  if (found == replays_.end()) return;
  Replay &replay = *found;
  Stream &stream = *replay.stream;
  const StreamScope &scope = stream.scope();
  // Started first: a long replay is handed over in batches.
  if (!replay.delivering) stream.resume(now_);
  for (ReplayEvent &event : page.events) {
    std::optional<std::string> path = event.flags & kFSEventStreamEventFlagMustScanSubDirs
                                          ? std::optional<std::string>(scope.folderPath(event.path))
                                          : scope.changePath(event.path);
    if (path) stream.offerReplayed({std::move(*path), event.flags, event.id, event.inode}, now_);
  }
  if (!page.rest) {
    endReplay(replay, page.upTo);
    replays_.erase(found);
    return;
  }
  stream.releaseNow(now_);
  if (!replay.delivering) complete(*replay.start, true);
  replay.delivering = true;
  replay.waiting = std::move(page.rest);
  // One page waits for the client at most, besides the one it is taking.
  if (stream.holdsFewerThan(kReplayRoom)) askNextPage(replay);
}

// HistoryDone carries the plan's last id: one above it would be above the events held, and a
// client that resumes from it would never be given them.
void ServiceThread::endReplay(Replay &replay, FSEventStreamEventId upTo) {
  Stream &stream = *replay.stream;
  const StreamScope &scope = stream.scope();
  stream.offerReplayed({scope.folderPath(scope.roots.front()), kFSEventStreamEventFlagHistoryDone, upTo, 0}, now_);
  for (Replay::Held &held : replay.held)
    if (!held.recorded || held.event.id > upTo) stream.offer(std::move(held.event), now_);
  if (replay.heldLost)
    for (const std::string &root : scope.roots)
      stream.offer({scope.folderPath(root), kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagUserDropped,
                    nextEventId(), 0},
                   now_);
  stream.releaseNow(now_);
  if (!replay.delivering) complete(*replay.start, true);
}

void ServiceThread::askNextPage(Replay &replay) {
  store_->continueReplay(std::move(replay.waiting), pageTaker(replay.token));
}

void ServiceThread::roomFreed(const Stream &stream) {
  Replay *replay = replayOf(stream);
  if (replay && replay->waiting) askNextPage(*replay);
}

ServiceThread::Replay *ServiceThread::replayOf(const Stream &stream) {
  for (Replay &replay : replays_)
    if (replay.stream == &stream) return &replay;
  return nullptr;
}

void ServiceThread::offer(Stream &stream, Event event, bool recorded) {
  if (Replay *replay = replayOf(stream)) {
    // Held as the stream would hold them: past its bound, a rescan instead.
    if (!replay->heldLost && replay->held.size() < Stream::kMaxHeld) {
      replay->held.push_back({std::move(event), recorded});
    } else {
      std::vector<Replay::Held>().swap(replay->held);
      replay->heldLost = true;
    }
    return;
  }
  stream.offer(std::move(event), now_);
}

void ServiceThread::recordChange(dev_t device, const std::string &path, FSEventStreamEventFlags flags, uint64_t inode,
                                 FSEventStreamEventId id) {
  const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
  Journal::instance().record(device, id, now, path, flags, inode);
  if (store_) store_->record({id, device, path, flags, now, inode});
}

void ServiceThread::journalFault(const std::string &folder, FSEventStreamEventFlags flags) {
  recordChange(deviceOf(folder), folder, flags, 0, nextEventId());
}

void ServiceThread::mountsChanged() {
  std::vector<std::string> points = mountPoints();
  std::set<std::string> now(points.begin(), points.end());
  std::vector<std::string> changedPoints;
  for (const std::string &point : now)
    if (!mountPoints_.count(point)) {
      mountEvent(point, kFSEventStreamEventFlagMount);
      changedPoints.push_back(point);
    }
  for (const std::string &point : mountPoints_)
    if (!now.count(point)) {
      mountEvent(point, kFSEventStreamEventFlagUnmount);
      changedPoints.push_back(point);
    }
  mountPoints_ = std::move(now);
  if (store_) store_->mountsChanged();
  // A folder mounted over is another folder now, and one uncovered is the old one again; only
  // what the streams watch there is looked at again.
  for (const std::string &point : changedPoints)
    if (tree_.interest().inTree(point) || tree_.interest().isAboveRoot(point)) tree_.remount(point);
  const Interest &marked = fanotify_.interest();
  if (std::any_of(changedPoints.begin(), changedPoints.end(),
                  [&](const std::string &point) { return marked.covers(point) || marked.leadsToRoot(point); }))
    fanotify_.mountsChanged();
}

void ServiceThread::mountEvent(const std::string &point, FSEventStreamEventFlags flag) {
  for (Stream *stream : streams_)
    if (stream->scope().covers(point))
      offer(*stream, {stream->scope().folderPath(point), flag, nextEventId(), 0}, false);
}

bool ServiceThread::journals(Backend from, const Change &change) const {
  return from == Backend::kFanotify || fanotify_.interest().empty() ||
         !fanotify_.interest().inTree(parentOf(change.path), change.device);
}

void ServiceThread::changed(Backend from, const Change &change) {
  // The store's own writing is the service's bookkeeping, not news: told and recorded, it would
  // be written again, without end, for a stream on a folder above the store. Only its files are
  // that: a store folder at or above a root holds the user's own changes too.
  if (store_ && isStoreFile(*store_->folder(), change.path)) return;
  const FSEventStreamEventId id = changeIds_.idFor(change.flags);
  const dev_t device = change.device != 0 ? change.device : deviceOf(change.path);
  // History keeps no process: what a replay gives carries no OwnEvent.
  const bool recorded = journals(from, change);
  if (recorded) recordChange(device, change.path, change.flags, change.inode, id);
  const bool own = ownsChange(change, pid_);
  for (Stream *stream : streams_) {
    const FSEventStreamCreateFlags flags = stream->setup().flags;
    if (own && (flags & kFSEventStreamCreateFlagIgnoreSelf)) continue;
    if (!stream->scope().servedBy(change.path, from)) continue;
    std::optional<std::string> path = stream->scope().changePath(change.path);
    const FSEventStreamEventFlags marked =
        own && (flags & kFSEventStreamCreateFlagMarkSelf) ? kFSEventStreamEventFlagOwnEvent : 0;
    if (path) offer(*stream, {std::move(*path), change.flags | marked, id, change.inode}, recorded);
  }
}

void ServiceThread::cannotWatch(Backend from, const std::string &folder) {
  journalFault(folder, kFSEventStreamEventFlagMustScanSubDirs);
  for (Stream *stream : streams_)
    if (stream->scope().covers(folder) && stream->scope().servedBy(folder, from))
      offer(*stream, {stream->scope().folderPath(folder), kFSEventStreamEventFlagMustScanSubDirs, nextEventId(), 0},
            false);
}

void ServiceThread::rootChanged(Backend from, const std::string &path) {
  for (Stream *stream : streams_) {
    if (!stream->wantsRootChanges()) continue;
    const StreamScope &scope = stream->scope();
    for (size_t i = 0; i < scope.roots.size(); ++i)
      if (scope.backends[i] == from && isAtOrUnder(scope.roots[i], path))
        offer(*stream, {stream->setup().paths[i], kFSEventStreamEventFlagRootChanged, 0, 0}, false);
  }
}

void ServiceThread::lost(Backend from, FSEventStreamEventFlags dropFlag) {
  const Interest &watched = from == Backend::kInotify ? tree_.interest() : fanotify_.interest();
  for (const WatchedRoot &root : watched.roots())
    journalFault(root.path, kFSEventStreamEventFlagMustScanSubDirs | dropFlag);
  for (Stream *stream : streams_) {
    const StreamScope &scope = stream->scope();
    for (size_t i = 0; i < scope.roots.size(); ++i)
      if (scope.backends[i] == from)
        offer(*stream,
              {scope.folderPath(scope.roots[i]), kFSEventStreamEventFlagMustScanSubDirs | dropFlag, nextEventId(), 0},
              false);
  }
}

}  // namespace fsevents
