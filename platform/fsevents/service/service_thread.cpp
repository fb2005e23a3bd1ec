/*
 * Runs one loop on its own thread: it sleeps in poll, drains the kernel interfaces, takes queued
 * tasks and commands, does a slice of listing, finishes commands, hands over due events and feeds
 * the store. Callers on other threads fill the inbox under its mutex, then write to the wake
 * descriptor. A command goes from post() through begin(), which may answer it or leave it in
 * progress, to finishIfDone(), asked every turn until its listings or reports are done. The stream
 * may have been forgotten meanwhile, so finishing steps check attached() first.
 */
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
#include "flood_pacing.h"
#include "paths.h"
#include "stream.h"
#include "watched_roots.h"

namespace fsevents {
namespace {

// Records waiting to be handled, at most; past this they are dropped, and the loss reported.
constexpr size_t kBacklogBytes = 64 * 1024 * 1024;
// A slice of listing between two drains of the kernel.
constexpr auto kListingSlice = std::chrono::milliseconds(2);

// A path stream's roots are resolved; a device stream's paths are places on the device, taken as
// they are (only "." and ".." folded): a root that is a symbolic link is the link itself.
std::string resolved(const std::string &path, const std::string &deviceRoot, bool relativeToDevice) {
  if (!relativeToDevice) return canonicalPath(path);
  // An empty path is the device's own root. With the device at /mnt/d, "a/../b" becomes /mnt/d/b.
  if (path.empty()) return deviceRoot;
  return lexicalPath(deviceRoot + "/" + path);
}

// Null both without a folder and when the store does not come up, so one null test covers both.
std::unique_ptr<EventStore> openStore(std::optional<std::string> folder) {
  if (!folder) return nullptr;
  auto store = std::make_unique<EventStore>(std::move(folder));
  if (!store->on()) return nullptr;
  return store;
}

// An eventfd adds up its writes: several wakes before the next poll end it once. A write refused
// because the counter is full loses nothing, as the descriptor is readable then anyway.
void wake(int fd) {
  uint64_t one = 1;
  ssize_t ignored = write(fd, &one, sizeof one);
  (void)ignored;
}

}  // namespace

ServiceThread::ServiceThread(InotifyKernel &kernel, FanotifyKernel *fanotifyKernel,
                             std::optional<std::string> storeFolder)
    : kernel_(kernel),
      kernelFd_(kernel.open()),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      mountsFd_(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)),
      store_(kernelFd_ >= 0 && wakeFd_ >= 0 ? openStore(std::move(storeFolder)) : nullptr),
      tree_(kernel, inotifySink_),
      fanotify_(fanotifySink_, fanotifyKernel),
      backlog_(kernel, kBacklogBytes) {
  // No thread is started without both descriptors, which is what opened() reports; the destructor
  // still closes the one that did open.
  if (kernelFd_ < 0 || wakeFd_ < 0) return;
  reader_ = std::make_unique<InotifyReader>(backlog_, kernelFd_, [this] { wake(wakeFd_); });
  thread_ = std::thread([this] { run(); });
}

ServiceThread::~ServiceThread() {
  if (thread_.joinable()) {
    {
      // run() reads the flag under this mutex before it waits. If it has just passed that check,
      // the wake below leaves the descriptor readable and the coming poll returns at once.
      std::lock_guard<std::mutex> lock(inboxMutex_);
      stopping_ = true;
    }
    wake(wakeFd_);
    thread_.join();
  }
  // The reader uses both the kernel's descriptor and the wake descriptor, so it ends before they
  // are closed. The store outlives the join because the thread calls it up to its last turn.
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
  wake(wakeFd_);
}

void ServiceThread::postTask(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    tasks_.push_back(std::move(task));
  }
  wake(wakeFd_);
}

void ServiceThread::run() {
  for (;;) {
    {
      // Checked before each wait: the task that ends the last lingering root wakes the thread
      // once, and nothing else may come after it.
      std::lock_guard<std::mutex> lock(inboxMutex_);
      // A root let go of stays recorded until its snapshot is written.
      if (stopping_ && !recordings_.lingering()) break;
    }
    waitForWork();
    now_ = Clock::now();
    if (drainInotify(false)) lastRecords_ = now_;
    // Drained ahead of the commands, so a command begun this turn finds the input that was already
    // waiting handled.
    noteFanotifyEvents(fanotify_.drain());
    takeCommands();
    if (tree_.busy()) tree_.work(Clock::now() + kListingSlice);
    // Commands finish in the order their work ends, not the order they came. One begun this turn
    // with nothing to wait for is completed here in the same turn.
    for (auto command = inProgress_.begin(); command != inProgress_.end();)
      command = finishIfDone(*command) ? inProgress_.erase(command) : command + 1;
    // Read again because commands and listing took time; the deadlines below are measured against
    // this moment.
    now_ = Clock::now();
    tree_.tick(now_);
    handOverDue();
    recordings_.beat();
    if (store_) store_->handOver();
  }
  // Commands cut short by the stop are answered as failed, so that whoever waits for them is
  // released.
  for (const CommandWork &work : inProgress_) work.command->answer.give(false);
}

void ServiceThread::waitForWork() {
  // The mount table signals each change once as a priority event. The fanotify group is -1,
  // which poll passes over, until a root takes it.
  pollfd fds[4] = {{wakeFd_, POLLIN, 0}, {mountsFd_, POLLPRI, 0}, {kernelFd_, POLLIN, 0}, {fanotify_.fd(), POLLIN, 0}};
  int timeout = -1;
  // Unfinished work makes the poll a mere look at the descriptors, so listing goes on without a
  // pause.
  if (tree_.busy() || fanotify_.busy()) {
    timeout = 0;
  } else if (std::optional<Clock::time_point> due = nextDeadline()) {
    // Rounded up, since 0.4 ms cut to 0 would spin until the deadline. An overdue deadline gives
    // 0; one more than a minute away wakes the thread after 60000 ms, and the next turn computes
    // the rest.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
    timeout = static_cast<int>(std::clamp<long long>(left, 0, 60 * 1000));
  }
  // In a flood, each kernel interface waits out the rest of its round; commands do not.
  const Clock::time_point before = Clock::now();
  // Takes a flooded interface out of this poll (a descriptor of -1 is passed over) and shortens
  // the sleep to the end of its rest: with 3 ms left, a timeout of 10 or of -1 becomes 3. A
  // timeout of 0 is left alone, as that turn does not sleep.
  auto rest = [&](pollfd &kernel, Clock::time_point flooded) {
    const Clock::time_point restEnd = flooded + kFloodRest;
    if (before >= restEnd || timeout == 0) return;
    kernel.fd = -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(restEnd - before).count();
    timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
  };
  rest(fds[2], lastRecords_);
  rest(fds[3], lastFanotifyFlood_);
  // After a failed poll, such as one interrupted by a signal, the results are not read. A pending
  // wake stays in its descriptor for the next poll.
  if (poll(fds, 4, timeout) < 0) return;
  now_ = Clock::now();
  // One read sets the counter back to 0, however many wakes it held. It comes before the inbox is
  // emptied, so a command posted after the read ends the next poll.
  if (fds[0].revents & POLLIN) {
    uint64_t count;
    ssize_t ignored = read(wakeFd_, &count, sizeof count);
    (void)ignored;
  }
  if (fds[1].revents & (POLLPRI | POLLERR)) mounts_.changed();
}

// The queues are swapped out so that the lock is not held while tasks and commands run: a task may
// itself post, and what it posts waits for the next turn. Tasks go before commands.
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

// Cases that return are finished with here, or handed on as kExit is; those that break join
// inProgress_ and are answered by finishIfDone().
void ServiceThread::begin(const std::shared_ptr<Command> &command) {
  CommandWork work{command};
  switch (command->kind) {
    case Command::kStart:
      if (!beginStart(work)) return;
      break;
    case Command::kForget:
      // Answered once the stream is out of streams_, though its roots may stay watched until their
      // snapshots are written.
      forget(*command->stream, true);
      command->answer.give(true);
      return;
    case Command::kStop:
      // A stopped stream stays attached with its watches, which lets a later start simply resume
      // it.
      if (attached(*command->stream)) recordings_.snapshotRoots(*command->stream);
      command->answer.give(true);
      return;
    case Command::kRoom:
      replays_.roomFreed(*command->stream);
      command->answer.give(true);
      return;
    case Command::kExit:
      recordings_.snapshotForExit(command);
      return;
    case Command::kExclude:
      if (!beginExclude(work)) return;
      break;
    case Command::kFlush:
      // Everything the kernel had queued when the flush was asked, and the folders being listed
      // for what they hold.
      drainInotify(true);
      fanotify_.flush();
      // Taken after the drains, so that it covers the reports they caused. With a mark of 7, the
      // flush waits until reportedThrough() is at least 7.
      work.reportMark = tree_.reportMark();
      break;
  }
  inProgress_.push_back(std::move(work));
}

bool ServiceThread::finishIfDone(CommandWork &work) {
  for (uint64_t job : work.jobs)
    if (!tree_.finished(job)) return false;
  Command &command = *work.command;
  switch (command.kind) {
    case Command::kStart:
      finishStart(command);
      break;
    case Command::kFlush:
      // Finished listings are not enough for a flush: the tree's reports up to the mark must also
      // have gone out before the stream hands over.
      if (tree_.reportedThrough() < work.reportMark) return false;
      if (attached(*command.stream)) command.stream->handOverNow();
      command.answer.give(true);
      break;
    case Command::kExclude:
      finishExclude(work);
      break;
    default:
      command.answer.give(true);
      break;
  }
  return true;
}

// Compares addresses and does not look into the stream, so it can be asked about one that was
// forgotten while its command waited.
bool ServiceThread::attached(const Stream &stream) const {
  return std::find(streams_.begin(), streams_.end(), &stream) != streams_.end();
}

bool ServiceThread::beginStart(CommandWork &work) {
  Command &command = *work.command;
  Stream &stream = *command.stream;
  // Started before and not forgotten since: its roots are still watched, so there is no listing to
  // wait for and no history to replay.
  if (attached(stream)) {
    stream.resume(now_);
    command.answer.give(true);
    return false;
  }
  // The scope comes first, as it supplies the roots that back ends are chosen for. On failure the
  // stream has not joined streams_.
  if (!resolveScope(stream) || !routing_.chooseBackends(stream, command)) {
    command.answer.give(false);
    return false;
  }
  // History first, then what happens from here on: from the journal at once when it holds all
  // of it, else from the store's plan once the roots are watched, with what comes meanwhile held.
  if (stream.setup().sinceWhen != kFSEventStreamEventIdSinceNow) replays_.begin(work.command);
  streams_.push_back(&stream);
  routing_.noteFileIdsWanted();
  const std::vector<WatchedRoot> roots = watchedRoots(stream);
  // Roots and back ends run in parallel by index. Only inotify roots give listings to wait for.
  for (size_t i = 0; i < roots.size(); ++i)
    if (stream.scope().backends[i] == Backend::kInotify) work.jobs.push_back(tree_.addRoot(roots[i]));
  return true;
}

void ServiceThread::finishStart(Command &command) {
  Stream &stream = *command.stream;
  // The stream was forgotten while its roots were being listed.
  if (!attached(stream)) {
    command.answer.give(false);
    return;
  }
  if (!checkRefusals(stream)) {
    // Not recorded: recording starts further down, so there is no snapshot to wait for and the
    // roots are unwatched at once. What the stream had gathered by then is discarded.
    forget(stream, false);
    stream.discardPending();
    command.answer.give(false);
    return;
  }
  for (const WatchedRoot &root : watchedRoots(stream)) {
    coverage_.begin(root, nextEventId());
    recordings_.beginRecording(root);
  }
  // The stream is neither resumed nor answered here when a plan was asked for; the replay was
  // given the command in beginStart().
  if (replays_.askPlan(stream)) return;
  stream.resume(now_);
  command.answer.give(true);
}

bool ServiceThread::checkRefusals(Stream &stream) {
  bool refused = false;
  const StreamScope &scope = stream.scope();
  for (size_t i = 0; i < scope.roots.size(); ++i) {
    if (scope.backends[i] != Backend::kInotify) continue;
    const std::string &root = scope.roots[i];
    const InotifyTree::Refusal refusal = tree_.refusalAt(root);
    // ENOSPC is inotify's answer when the user's watch limit is reached, and it fails the whole
    // start. Other errors let the start go on.
    if (refusal.error == ENOSPC) refused = true;
    // A folder above the root that cannot be watched: a move or removal there would go unseen.
    if (refusal.error != 0 && refusal.aboveRoot)
      replays_.offer(stream, {scope.folderPath(root), kFSEventStreamEventFlagMustScanSubDirs, nextEventId(), 0}, false);
  }
  return !refused;
}

bool ServiceThread::beginExclude(CommandWork &work) {
  Stream &stream = *work.command->stream;
  if (!attached(stream)) {
    work.command->answer.give(true);
    return false;
  }
  // Taken before the scope is resolved anew, as the old exclusions are needed to find the watches
  // to replace.
  const std::vector<WatchedRoot> old = watchedRoots(stream);
  // resolveScope() puts a fresh scope in place, with no back ends in it; a change of exclusions
  // keeps the ones chosen at the start.
  const std::vector<Backend> backends = stream.scope().backends;
  resolveScope(stream);
  stream.scope().backends = backends;
  const std::vector<WatchedRoot> now = watchedRoots(stream);
  for (size_t i = 0; i < old.size() && i < now.size(); ++i) {
    if (backends[i] == Backend::kInotify)
      work.jobs.push_back(tree_.replaceRoot(old[i], now[i]));
    else
      fanotify_.replace(old[i], now[i]);
    coverage_.end(old[i], nextEventId());
    coverage_.begin(now[i], nextEventId());
    // A root whose exclusions come out the same keeps its recording without a break.
    if (old[i] == now[i]) continue;
    recordings_.endRecording(old[i]);
    work.recordWhenDone.push_back(now[i]);
  }
  return true;
}

// Recorded afresh once the new exclusions' watches are in place, unless a later change replaced
// them already.
void ServiceThread::finishExclude(CommandWork &work) {
  Stream &stream = *work.command->stream;
  // A forgotten stream has no current roots, so nothing is recorded for it, but the command is
  // still answered.
  const std::vector<WatchedRoot> current = attached(stream) ? watchedRoots(stream) : std::vector<WatchedRoot>();
  for (const WatchedRoot &root : work.recordWhenDone)
    if (std::find(current.begin(), current.end(), root) != current.end()) recordings_.beginRecording(root);
  work.command->answer.give(true);
}

void ServiceThread::forget(Stream &stream, bool recorded) {
  auto found = std::find(streams_.begin(), streams_.end(), &stream);
  if (found == streams_.end()) return;
  // Erased before the file id needs are worked out again, so that this stream no longer counts.
  streams_.erase(found);
  routing_.noteFileIdsWanted();
  replays_.drop(stream);
  const std::vector<WatchedRoot> roots = watchedRoots(stream);
  for (size_t i = 0; i < roots.size(); ++i) {
    const WatchedRoot &root = roots[i];
    const Backend backend = stream.scope().backends[i];
    if (!recorded) {
      unwatch(root, backend);
      continue;
    }
    // The root and back end are captured by value, as the unwatching may run after the stream is
    // gone.
    recordings_.letGo(root, [this, root, backend] { unwatch(root, backend); });
  }
}

void ServiceThread::unwatch(const WatchedRoot &root, Backend backend) {
  if (backend == Backend::kInotify)
    tree_.removeRoot(root);
  else
    fanotify_.remove(root);
  coverage_.end(root, nextEventId());
  recordings_.endRecording(root);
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
  // Replaced only once everything is resolved: when the device has no mount point, the stream
  // keeps its former scope.
  stream.scope() = std::move(scope);
  return true;
}

void ServiceThread::handOverDue() {
  for (Stream *stream : streams_) stream->handOverIfDue(now_);
}

// The earliest of the tree's, the recordings' and the streams' times: with 40, 25 and 30 ms to go,
// the 25. Nothing when none is set, and the poll then has no bound of its own.
std::optional<ServiceThread::Clock::time_point> ServiceThread::nextDeadline() const {
  std::optional<Clock::time_point> deadline = tree_.deadline();
  std::optional<Clock::time_point> beat = recordings_.nextBeat();
  if (beat && (!deadline || *beat < *deadline)) deadline = beat;
  for (Stream *stream : streams_) {
    std::optional<Clock::time_point> due = stream->nextDue();
    if (due && (!deadline || *due < *deadline)) deadline = due;
  }
  return deadline;
}

}  // namespace fsevents
