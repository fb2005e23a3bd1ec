#include "fanotify_source.h"

#include <fcntl.h>
#include <linux/fanotify.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <tuple>

#include "devices.h"
#include "file_handles.h"
#include "folder_rewind.h"
#include "paths.h"

namespace fsevents {
namespace {

constexpr size_t kReadSize = 64 * 1024;
// A read that fills less than this emptied the queue. After two such reads in a row what comes
// is left for the next round, so that a drain does not chase writers one event at a time.
constexpr size_t kEmptiedQueue = kReadSize / 2;
constexpr int kEmptyingReads = 2;
// A drain reads at most this much, so that a flood cannot keep the service's thread reading:
// the descriptor stays readable and the next drain goes on.
constexpr size_t kDrainBytes = 1024 * 1024;
constexpr int kCatchUpRounds = 8;
// The kernel's queue is emptied into the backlog this often while events are handled, so that it
// stays short: limited, it holds 16384 events, far more than writers make meanwhile; unlimited,
// each event the writers add costs the kernel more the longer it is.
constexpr size_t kEventsBetweenPulls = 512;
constexpr int kNamingAttempts = 3;
// Other processes' events may wake the wait before it comes: a few waits of a millisecond.
constexpr int kReplacedWaitMs = 1;
constexpr int kReplacedWaits = 4;
// How far past a rename the event of the file it replaced is looked for: other processes' events
// may come between.
constexpr long kReplacedLookahead = 16;
// A file-system mark sees every folder of the file system. Past this many the cache starts
// again from the roots: any folder can be asked for again, so forgetting costs only time.
constexpr size_t kFoldersKept = 32768;
constexpr size_t kSymlinksKept = 32768;
// Events of folders gone before they could be named, kept until their removal names them.
constexpr size_t kMostHeldPerFolder = 64 * 1024;
constexpr size_t kMostHeld = 4 * 1024 * 1024;
// The scan for links under new roots takes this much of the mark itself (the stream's Start
// waits for it, and a small tree is done within it), then this much of each drain.
constexpr auto kScanAtMark = std::chrono::milliseconds(50);
constexpr auto kScanSlice = std::chrono::milliseconds(5);

FSEventStreamEventFlags itemFlags(uint64_t mask) {
  FSEventStreamEventFlags flags = 0;
  if (mask & FAN_CREATE) flags |= kFSEventStreamEventFlagItemCreated;
  if (mask & FAN_DELETE) flags |= kFSEventStreamEventFlagItemRemoved;
  if (mask & FAN_MODIFY) flags |= kFSEventStreamEventFlagItemModified;
  if (mask & FAN_ATTRIB) flags |= kFSEventStreamEventFlagItemInodeMetaMod;
  return flags;
}

FSEventStreamEventFlags typeOf(const struct stat &status) {
  if (S_ISDIR(status.st_mode)) return kFSEventStreamEventFlagItemIsDir;
  if (S_ISLNK(status.st_mode)) return kFSEventStreamEventFlagItemIsSymlink;
  return kFSEventStreamEventFlagItemIsFile | (status.st_nlink > 1 ? kFSEventStreamEventFlagItemIsHardlink : 0);
}

bool isStep(const KnownFolder &folder, std::string_view name) {
  return std::find(folder.steps.begin(), folder.steps.end(), name) != folder.steps.end();
}

std::string keyOf(const FileHandle &handle) {
  std::string key;
  writeHandleKey(key, handle);
  return key;
}

std::string fsidKey(const Fsid &fsid) { return std::string(reinterpret_cast<const char *>(fsid.data()), fsid.size()); }

bool isRoot(const Interest &interest, const std::string &path) {
  return std::any_of(interest.roots().begin(), interest.roots().end(),
                     [&](const WatchedRoot &root) { return root.path == path; });
}

using RootShape = std::tuple<std::vector<std::string>, std::optional<dev_t>>;

std::map<std::string, std::vector<RootShape>> shapesByPath(const Interest &interest) {
  std::map<std::string, std::vector<RootShape>> shapes;
  for (const WatchedRoot &root : interest.roots()) shapes[root.path].emplace_back(root.exclusions, root.device);
  for (auto &entry : shapes) std::sort(entry.second.begin(), entry.second.end());
  return shapes;
}

}  // namespace

FanotifySource::FanotifySource(FanotifyKernel &kernel, WatchSink &sink, size_t mostWaiting)
    : kernel_(kernel),
      sink_(sink),
      fileSystems_(kernel),
      quiet_(kernel),
      mostWaiting_(mostWaiting),
      chunk_(new char[kReadSize]) {}

FanotifySource::~FanotifySource() {
  fileSystems_.closeMountFds();
  if (fd_ >= 0) kernel_.close();
}

int FanotifySource::open() {
  int fd = kernel_.open();
  if (fd < 0) return fd;
  fd_ = fd;
  return 0;
}

namespace {

// The folders that events [begin, end) move or remove, on either side: the folder holding each,
// and its name there.
void addMovedNames(const std::vector<FanotifyEvent> &events, size_t begin, size_t end,
                   std::vector<std::pair<std::string, std::string>> &moved) {
  for (size_t i = begin; i < end; ++i) {
    const FanotifyEvent &event = events[i];
    if (!(event.mask & FAN_ONDIR) || !(event.mask & (FAN_DELETE | FAN_RENAME))) continue;
    for (const std::optional<NamedEntry> *entry : {&event.entry, &event.from, &event.to})
      if (*entry) moved.emplace_back(keyOf((*entry)->folder), std::string((*entry)->name));
  }
}

}  // namespace

// --- Roots and marks -------------------------------------------------------------------------

// What is queued happened under the roots and mounts as they were: it is judged by them. A
// kernel queue full to its bound takes a few rounds; a flood beyond that is not waited out.
void FanotifySource::catchUp() {
  for (int round = 0; round < kCatchUpRounds && (drainRound() || awaitsQueued()); ++round) {
  }
  flagged_.clear();
}

void FanotifySource::watch(const Interest &interest) {
  catchUp();
  const auto before = shapesByPath(interest_);
  interest_ = interest;
  const auto after = shapesByPath(interest_);
  mountPoints_ = interest_.empty() ? std::vector<std::string>() : mountPoints();
  if (interest_.empty()) symlinkScan_.clear();
  const std::set<std::string> wanted = markPaths();
  for (auto it = marks_.begin(); it != marks_.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    unmarkRoot(it->first);
    it = marks_.erase(it);
  }
  for (const std::string &path : wanted)
    if (!marks_.count(path)) {
      marks_[path] = mark(path);
      seed(path);
      if (marks_[path].error == 0 && isRoot(interest_, path)) symlinkScan_.add(path);
    }
  if (symlinkScan_.busy()) scanFor(kScanAtMark);
  std::set<std::string> changed;
  for (const auto &entry : before) {
    auto now = after.find(entry.first);
    if (now == after.end() || now->second != entry.second) changed.insert(entry.first);
  }
  for (const auto &entry : after)
    if (!before.count(entry.first)) changed.insert(entry.first);
  for (const std::string &path : changed) reviseAround(path);
  // A folder known only as outside may be inside now.
  if (!changed.empty()) {
    folders_.forgetOutside();
    quiet_.hearAll();
  }
}

std::set<std::string> FanotifySource::markPaths() const {
  std::set<std::string> paths;
  for (const WatchedRoot &root : interest_.roots()) {
    paths.insert(root.path);
    // A device's root takes its own file system only; nothing is reported inside an exclusion.
    if (root.device) continue;
    for (const std::string &point : mountPoints_)
      if (isStrictlyUnder(point, root.path) &&
          std::none_of(root.exclusions.begin(), root.exclusions.end(),
                       [&](const std::string &excluded) { return isAtOrUnder(point, excluded); }))
        paths.insert(point);
  }
  return paths;
}

int FanotifySource::errorAt(const std::string &root) const {
  auto found = marks_.find(root);
  return found == marks_.end() ? 0 : found->second.error;
}

std::optional<FanotifySource::Refusal> FanotifySource::refusalUnder(const std::string &root) const {
  for (const auto &entry : marks_)
    if (entry.second.error != 0 && isAtOrUnder(entry.first, root)) return Refusal{entry.first, entry.second.error};
  return std::nullopt;
}

FanotifySource::RootMark FanotifySource::mark(const std::string &path) {
  RootMark mark;
  int result = fileSystems_.add(path, mark.fsid);
  mark.error = result < 0 ? -result : 0;
  return mark;
}

void FanotifySource::unmarkRoot(const std::string &root) {
  const RootMark &mark = marks_.at(root);
  if (mark.error == 0 && fileSystems_.release(mark.fsid)) folders_.forgetKeysStartingWith(fsidKey(mark.fsid));
}

void FanotifySource::mountsChanged() {
  catchUp();
  mountPoints_ = mountPoints();
  std::map<std::string, RootMark> fresh;
  // Counted on their file systems as they are now before the old marks go: one that stays is
  // not unmarked.
  for (const std::string &path : markPaths()) fresh[path] = mark(path);
  for (const auto &entry : marks_) unmarkRoot(entry.first);
  marks_ = std::move(fresh);
  // A folder mounted over, or uncovered, is another folder under the same path.
  reset();
}

// The handles of the root and of the folders above it on its file system, so that what
// happens in them needs no lookup (and none that a namespace's root may be refused).
void FanotifySource::seed(const std::string &root) {
  for (std::string folder = root;; folder = parentOf(folder)) {
    std::optional<PathHandle> handle = handleOfPath(folder);
    if (handle && S_ISDIR(handle->status.st_mode)) {
      MarkedFileSystem *fileSystem = fileSystems_.find(handle->fsid);
      if (fileSystem == nullptr) return;
      fileSystem->inodes.learn(handle->view(), handle->status.st_ino);
      std::optional<KnownFolder> facts = factsOf(folder, fileSystem->device);
      if (facts) folders_.place(keyOf(handle->view()), folder, std::move(*facts));
    }
    if (folder == "/") return;
  }
}

void FanotifySource::seedRoots() {
  for (const auto &entry : marks_)
    if (entry.second.error == 0) seed(entry.first);
}

void FanotifySource::reset() {
  folders_.clear();
  quiet_.hearAll();
  seedRoots();
}

std::optional<KnownFolder> FanotifySource::factsOf(const std::string &path, dev_t device) const {
  KnownFolder folder;
  folder.device = device;
  folder.inTree = interest_.inTree(path, device);
  folder.covered = interest_.covers(path);
  if (interest_.isAboveRoot(path))
    for (const std::string &step : interest_.stepsTowardRoots(path))
      folder.steps.push_back(step.substr(step.rfind('/') + 1));
  if (!folder.inTree && !folder.covered && folder.steps.empty()) return std::nullopt;
  return folder;
}

bool FanotifySource::reviseFolder(const std::string &path, KnownFolder &folder) const {
  std::optional<KnownFolder> facts = factsOf(path, folder.device);
  if (!facts) return false;
  folder = std::move(*facts);
  return true;
}

// The folders whose facts a change of the root at `path` can touch: it and those below it, and
// those above it (which lead to it, or no longer do).
void FanotifySource::reviseAround(const std::string &path) {
  auto revise = [this](const std::string &at, KnownFolder &folder) { return reviseFolder(at, folder); };
  folders_.revise(path, revise);
  for (std::string above = path; above != "/";) {
    above = parentOf(above);
    folders_.reviseAt(above, revise);
  }
}

// --- Draining ----------------------------------------------------------------------------------

// The links under new roots are looked for beside the events, a slice a drain, never before them:
// a large tree's changes would otherwise wait for its whole listing, the cost a file-system mark
// is there to spare. A link removed before the scan reached its folder is told as a file.
void FanotifySource::scanFor(std::chrono::milliseconds slice) {
  symlinkScan_.work(SymlinkScan::Clock::now() + slice, [this](const PathHandle &link) {
    if (symlinks_.size() < kSymlinksKept) symlinks_.insert(keyOf(link.view()));
  });
  if (symlinkScan_.busy()) pullGroup();
}

size_t FanotifySource::drain() {
  if (symlinkScan_.busy()) scanFor(kScanSlice);
  const uint64_t before = counters_.events;
  drainRound();
  const size_t found = static_cast<size_t>(counters_.events - before);
  // A folder gone before it could be named was removed before that: its removal is queued, and
  // a few more rounds find it (under a flood, a later drain does).
  for (int round = 1; round < kCatchUpRounds && awaitsQueued(); ++round) drainRound();
  flagged_.clear();
  return found;
}

void FanotifySource::flush() {
  // What was queued at the call, so this ends even while writers go on.
  for (size_t owed = queuedBytes(); owed > 0;) {
    drainRound();
    if (bytes_.empty()) break;
    owed -= std::min(owed, bytes_.size());
  }
  drain();
}

bool FanotifySource::awaitsQueued() { return !awaited_.empty() && queuedBytes() > 0; }

size_t FanotifySource::queuedBytes() { return backlogBytes_ + kernel_.queued(); }

void FanotifySource::pullGroup() {
  for (int emptied = 0; backlogBytes_ < mostWaiting_ && emptied < kEmptyingReads;) {
    ssize_t n = kernel_.read(chunk_.get(), kReadSize);
    if (n == -EINTR) continue;
    if (n <= 0) return;
    backlogBytes_ += static_cast<size_t>(n);
    Chunk chunk{std::string(chunk_.get(), static_cast<size_t>(n)), horizonAfter(bytes_.size() + backlogBytes_), {}};
    const ParsedEvents parsed = parseFanotifyEvents(chunk.bytes.data(), chunk.bytes.size());
    addMovedNames(parsed.events, 0, parsed.events.size(), chunk.moved);
    backlog_.push_back(std::move(chunk));
    emptied = static_cast<size_t>(n) < kEmptiedQueue ? emptied + 1 : 0;
  }
  // The kernel's queue may have no bound of its own.
  if (backlogBytes_ >= mostWaiting_ && kernel_.queued() >= mostWaiting_) letGo();
}

void FanotifySource::letGo() {
  backlog_.clear();
  backlogBytes_ = 0;
  // As much as is queued now: writers that go on do not keep this reading.
  for (size_t owed = kernel_.queued(); owed > 0;) {
    ssize_t n = kernel_.read(chunk_.get(), kReadSize);
    if (n == -EINTR) continue;
    if (n <= 0) break;
    owed -= std::min(owed, static_cast<size_t>(n));
  }
  letGoOwed_ = true;
}

void FanotifySource::recover(FSEventStreamEventFlags dropFlag) {
  sink_.lost(dropFlag);
  reset();
  merged_.clear();
  awaited_.clear();
  madeInUnplaced_.clear();
  lostUnderUnplaced_ = false;
  heldBytes_ = 0;
  moved_.clear();
  madeAndGone_.clear();
}

void FanotifySource::awaitedAfter(size_t read) {
  for (auto it = awaited_.begin(); it != awaited_.end();) {
    Awaited &awaited = it->second;
    // Awaited in this round, it waits for what the kernel held then; awaited before, for what
    // that round left unread.
    const size_t counted = awaited.round == round_ ? 0 : read;
    if (awaited.unread > counted) {
      awaited.unread -= counted;
      ++it;
      continue;
    }
    flagNearRoots(awaited.fsid, awaited.lastPath);
    heldBytes_ -= awaited.held.size();
    it = awaited_.erase(it);
  }
  if (awaited_.empty()) {
    madeInUnplaced_.clear();
    lostUnderUnplaced_ = false;
  }
}

bool FanotifySource::readQueued() {
  for (int emptied = 0; bytes_.size() < kDrainBytes;) {
    // What was read ahead came first.
    if (!backlog_.empty()) {
      const Chunk &chunk = backlog_.front();
      bytes_.insert(bytes_.end(), chunk.bytes.begin(), chunk.bytes.end());
      horizons_.push_back({bytes_.size(), chunk.horizon});
      backlogBytes_ -= chunk.bytes.size();
      backlog_.pop_front();
      continue;
    }
    ssize_t n = kernel_.read(chunk_.get(), kReadSize);
    if (n == -EINTR) continue;
    if (n <= 0) return false;
    bytes_.insert(bytes_.end(), chunk_.get(), chunk_.get() + n);
    horizons_.push_back({bytes_.size(), horizonAfter(bytes_.size())});
    emptied = static_cast<size_t>(n) < kEmptiedQueue ? emptied + 1 : 0;
    if (emptied == kEmptyingReads) return false;
  }
  return true;
}

namespace {

size_t firstOverflow(const std::vector<FanotifyEvent> &events, size_t from) {
  for (size_t i = from; i < events.size(); ++i)
    if (events[i].mask & FAN_Q_OVERFLOW) return i;
  return events.size();
}

bool movesFolders(const std::vector<FanotifyEvent> &events, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i)
    if ((events[i].mask & FAN_ONDIR) && (events[i].mask & (FAN_DELETE | FAN_RENAME))) return true;
  return false;
}

// A file renamed, and nothing after it from the renaming process yet: the event that tells of a
// file it replaced may be on its way.
bool endsOnAFileRename(const std::vector<FanotifyEvent> &events) {
  for (auto event = events.rbegin(); event != events.rend() && event - events.rbegin() < kReplacedLookahead; ++event) {
    if ((event->mask & FAN_RENAME) && !(event->mask & FAN_ONDIR))
      return std::none_of(events.rbegin(), event, [&](const FanotifyEvent &later) { return later.pid == event->pid; });
  }
  return false;
}

}  // namespace

bool FanotifySource::drainRound() {
  ++round_;
  streamAt_ += bytes_.size();
  bytes_.clear();
  horizons_.clear();
  bool full = readQueued();
  ParsedEvents parsed = parseFanotifyEvents(bytes_.data(), bytes_.size());
  // Folders first met here are named now, which is after every event read so far, and carried
  // back from there. A folder moved or removed between the last read and the naming would be
  // missed by that: what has come since is read, and if it moves folders, the naming is done
  // again with it.
  std::vector<Settlement> settlements;
  for (int attempt = 1;; ++attempt) {
    const size_t before = parsed.events.size();
    settlements = placesBefore(parsed.events, 0, firstOverflow(parsed.events, 0));
    if (settlements.empty() || full || attempt == kNamingAttempts) break;
    const size_t had = bytes_.size();
    full = readQueued();
    if (bytes_.size() == had) break;
    parsed = parseFanotifyEvents(bytes_.data(), bytes_.size());
    if (!movesFolders(parsed.events, before, parsed.events.size())) break;
  }
  // A rename onto a file is told in two events, the file replaced queued by the renaming thread
  // just after the rename: a round that would end between them waits a moment for the second.
  for (int wait = 0; wait < kReplacedWaits && !full && endsOnAFileRename(parsed.events); ++wait) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, kReplacedWaitMs) <= 0) break;
    const size_t had = bytes_.size();
    full = readQueued();
    if (bytes_.size() != had) parsed = parseFanotifyEvents(bytes_.data(), bytes_.size());
  }
  const std::vector<FanotifyEvent> &events = parsed.events;
  counters_.events += events.size();
  counters_.malformed += parsed.malformed;
  // The kernel wrote something that cannot be read: what it told is lost to us.
  if (parsed.malformed > 0) sink_.lost(kFSEventStreamEventFlagUserDropped);
  for (const Settlement &settlement : settlements) settle(settlement);
  for (size_t begin = 0;;) {
    const size_t end = firstOverflow(events, begin);
    if (begin > 0)
      for (const Settlement &settlement : placesBefore(events, begin, end)) settle(settlement);
    run_ = &events;
    runEnd_ = end;
    for (size_t i = begin; i < end; ++i) {
      runAt_ = i;
      handle(events[i], &events[i] + 1, std::min<size_t>(end - i - 1, kReplacedLookahead));
      if ((i + 1) % kEventsBetweenPulls == 0) pullGroup();
    }
    run_ = nullptr;
    if (end == events.size()) break;
    recover(kFSEventStreamEventFlagKernelDropped);
    begin = end + 1;
  }
  if (letGoOwed_) {
    letGoOwed_ = false;
    recover(kFSEventStreamEventFlagUserDropped);
  }
  checkMoves();
  checkDoubts();
  awaitedAfter(bytes_.size());
  for (const std::string &key : madeAndGone_) {
    HandlePaths::Found gone = folders_.find(key);
    if (gone.path) folders_.forgetAtOrUnder(std::string(*gone.path));
    folders_.forget(key);
  }
  madeAndGone_.clear();
  lastWritten_.clear();
  fileSystems_.closeMountFds();
  unplaced_.clear();
  if (folders_.size() > kFoldersKept) reset();
  if (symlinks_.size() > kSymlinksKept) symlinks_.clear();
  return full;
}

uint64_t FanotifySource::horizonAfter(size_t read) { return streamAt_ + read + kernel_.queued(); }

std::pair<uint64_t, uint64_t> FanotifySource::placeInStream(const FanotifyEvent &event) const {
  const size_t at = static_cast<size_t>(event.from->name.data() - bytes_.data());
  auto chunk =
      std::upper_bound(horizons_.begin(), horizons_.end(), at,
                       [](size_t offset, const std::pair<size_t, uint64_t> &end) { return offset < end.first; });
  return {streamAt_ + at, chunk == horizons_.end() ? streamAt_ + bytes_.size() : chunk->second};
}

// A doubtful folder whose merged renames have all been read is named as it is now; when no
// folder that might lie above it moved since this round's events, that is where they leave it,
// and its subfolders are carried there.
void FanotifySource::checkDoubts() {
  merged_.passed(streamAt_ + bytes_.size());
  for (const std::string &key : merged_.checkable(streamAt_ + bytes_.size())) {
    HandlePaths::Found known = folders_.find(key);
    if (!known.path) {
      merged_.settled(key);
      continue;
    }
    const FileHandle handle = handleOfKey(key);
    MarkedFileSystem *fileSystem = fileSystems_.find(handle.fsid);
    if (fileSystem == nullptr) continue;
    std::vector<Settlement> now{{key, fileSystem, placeNow(*fileSystem, handle)}};
    doubtNamesMovedSince(now, {}, 0, true);
    if (now[0].untold || now[0].place.state == FolderPlace::kGone) continue;
    const std::string was = *known.path;
    if (now[0].place.state == FolderPlace::kFound) {
      folders_.rebase(was, now[0].place.path);
      folders_.revise(now[0].place.path,
                      [this](const std::string &at, KnownFolder &folder) { return reviseFolder(at, folder); });
    } else {
      folders_.markOutsideAtOrUnder(was);
    }
    merged_.settled(key);
  }
}

// The outermost doubtful folder at or above `path`, if any: the path passes through its parent
// and then any of the names its renames gave it (a folder named since, from the kernel, may hang
// from a name other than the one the events left it with).
std::optional<std::string> FanotifySource::doubtAbove(const std::string &path) const {
  std::optional<std::string> outermost;
  merged_.forEachDoubtful([&](const std::string &key, const std::vector<std::string> &names) {
    HandlePaths::Found found = folders_.find(key);
    if (!found.path || (outermost && found.path->size() >= outermost->size())) return;
    const std::string parent = parentOf(*found.path);
    for (const std::string &name : names)
      if (isAtOrUnder(path, join(parent, name))) outermost = join(parent, name);
  });
  return outermost;
}

// Names the folders that events [begin, end) name and that are not known yet: as they are now,
// then carried back to the run's start through its own folder moves, so that each event is
// named as the folder was when the kernel wrote it.
std::vector<FanotifySource::Settlement> FanotifySource::placesBefore(const std::vector<FanotifyEvent> &events,
                                                                     size_t begin, size_t end) {
  std::unordered_set<std::string> madeInRun;
  for (size_t i = begin; i < end; ++i) {
    const FanotifyEvent &event = events[i];
    // A folder made in the run is placed by its own creation, which comes before any use.
    if ((event.mask & FAN_ONDIR) && (event.mask & FAN_CREATE) && event.item) madeInRun.insert(keyOf(*event.item));
  }
  std::vector<Settlement> unknown;
  std::unordered_set<std::string> listed;
  auto folderHandles = [](const FanotifyEvent &event) {
    return std::array<const NamedEntry *, 3>{event.entry ? &*event.entry : nullptr, event.from ? &*event.from : nullptr,
                                             event.to ? &*event.to : nullptr};
  };
  for (size_t i = begin; i < end; ++i)
    for (const NamedEntry *entry : folderHandles(events[i])) {
      if (entry == nullptr) continue;
      MarkedFileSystem *fileSystem = fileSystems_.find(entry->folder.fsid);
      if (fileSystem == nullptr) continue;
      writeHandleKey(key_, entry->folder);
      if (folders_.find(key_).path || folders_.isOutside(key_) || madeInRun.count(key_) || !listed.insert(key_).second)
        continue;
      unknown.push_back({key_, fileSystem, placeNow(*fileSystem, entry->folder)});
    }
  if (unknown.empty() || !movesFolders(events, begin, end)) return unknown;
  // Every folder the run's moves and removals hang from, named now, known or not: the rewind
  // needs one moment's names for all of them.
  HandlePaths now;
  for (const Settlement &folder : unknown)
    if (folder.place.state == FolderPlace::kFound) now.place(folder.key, folder.place.path, {});
  for (size_t i = begin; i < end; ++i) {
    const FanotifyEvent &event = events[i];
    if (!(event.mask & FAN_ONDIR) || !(event.mask & (FAN_DELETE | FAN_RENAME))) continue;
    for (const NamedEntry *entry : folderHandles(event)) {
      if (entry == nullptr) continue;
      MarkedFileSystem *fileSystem = fileSystems_.find(entry->folder.fsid);
      std::string key = keyOf(entry->folder);
      if (fileSystem == nullptr || listed.count(key)) continue;
      listed.insert(key);
      FolderPlace place = placeNow(*fileSystem, entry->folder);
      if (place.state == FolderPlace::kFound) now.place(key, place.path, {});
    }
  }
  rewindFolders(now, events, begin, end);
  for (Settlement &folder : unknown) {
    HandlePaths::Found then = now.find(folder.key);
    if (then.path) {
      folder.place.state = FolderPlace::kFound;
      folder.place.path = *then.path;
    } else if (folder.place.state == FolderPlace::kFound) {
      // It is somewhere now, but where it was is not known: no guess.
      folder.untold = true;
    }
  }
  doubtNamesMovedSince(unknown, events, end);
  return unknown;
}

// Folders were named when they were looked up, and carried back through the run; a folder above
// one may have moved between the run's end and the naming, in events read after the run (or not
// read yet). Whichever folder then moved had, at the naming, one of the names those events give
// it: a named path that holds none of them was the path at the run's end too. One that holds one
// is not guessed at.
void FanotifySource::doubtNamesMovedSince(std::vector<Settlement> &settlements,
                                          const std::vector<FanotifyEvent> &events, size_t end, bool checking) {
  bool named = false;
  for (const Settlement &settlement : settlements) named |= settlement.place.state == FolderPlace::kFound;
  if (!named) return;
  pullGroup();
  std::vector<std::pair<std::string, std::string>> moved;
  addMovedNames(events, end, events.size(), moved);
  std::vector<std::string_view> names;
  // Moves in folders known to lie outside every root (other programs' work) move no folder of ours.
  auto addUnlessOutside = [&](const std::pair<std::string, std::string> &folder) {
    if (!folders_.isOutside(folder.first)) names.push_back(folder.second);
  };
  for (const auto &folder : moved) addUnlessOutside(folder);
  for (const Chunk &chunk : backlog_)
    for (const auto &folder : chunk.moved) addUnlessOutside(folder);
  // A folder in doubt may have been renamed by a rename the kernel merged into one read earlier:
  // carrying names back from now does not undo that one.
  std::vector<std::string> doubtful;
  if (!checking)
    merged_.forEachDoubtful([&](const std::string &, const std::vector<std::string> &given) {
      doubtful.insert(doubtful.end(), given.begin(), given.end());
    });
  names.insert(names.end(), doubtful.begin(), doubtful.end());
  if (names.empty()) return;
  for (Settlement &settlement : settlements)
    if (settlement.place.state == FolderPlace::kFound && !settlement.untold &&
        hasComponentIn(settlement.place.path, names))
      settlement.untold = true;
}

FolderPlace FanotifySource::placeNow(MarkedFileSystem &fileSystem, const FileHandle &handle) {
  ++counters_.handlesOpened;
  const int mountFd = fileSystems_.mountFd(fileSystem);
  if (mountFd < 0) return {};
  FolderPlace place = placeOfFolder(mountFd, handle);
  if (place.inode != 0) fileSystem.inodes.learn(handle, place.inode);
  return place;
}

void FanotifySource::settle(const Settlement &settlement) {
  const std::string &key = settlement.key;
  const FolderPlace &place = settlement.place;
  if (settlement.untold) {
    // Where it was is not known. Outside every root where it is told to be, it is flagged by its
    // parent there, which no root covers; else the roots on its file system are to be scanned.
    const bool outside = !interest_.covers(place.path) && !interest_.isAboveRoot(place.path);
    unplaced_[key] = FolderPlace{FolderPlace::kGone, outside ? place.path : std::string(), 0};
    return;
  }
  switch (place.state) {
    case FolderPlace::kFound: {
      std::optional<KnownFolder> facts = factsOf(place.path, settlement.fileSystem->device);
      if (facts)
        folders_.place(key, place.path, std::move(*facts));
      else
        folders_.markOutside(key);
      break;
    }
    case FolderPlace::kElsewhere:
      folders_.markOutside(key);
      break;
    case FolderPlace::kGone:
      unplaced_[key] = place;
      break;
  }
}

FanotifySource::Folder FanotifySource::lookup(const FileHandle &handle) {
  Folder folder;
  folder.fileSystem = fileSystems_.find(handle.fsid);
  if (folder.fileSystem == nullptr) return folder;
  writeHandleKey(key_, handle);
  HandlePaths::Found found = folders_.find(key_);
  folder.outside = !found.path && folders_.isOutside(key_);
  if (!found.path && !folder.outside && !unplaced_.count(key_)) {
    // Not met by placesBefore(): a folder forgotten during the run. Named as it is now, and
    // carried back through the rest of the run.
    const std::string key = key_;
    if (run_ == nullptr)
      settle({key, folder.fileSystem, placeNow(*folder.fileSystem, handle)});
    else
      for (const Settlement &settlement : placesBefore(*run_, runAt_, runEnd_)) settle(settlement);
    key_ = key;
    found = folders_.find(key_);
    folder.outside = !found.path && folders_.isOutside(key_);
  }
  folder.path = found.path;
  folder.facts = found.folder;
  return folder;
}

// A folder that cannot be named is never reported under a guessed path: it waits for its
// removal or its move, which is queued already (it was gone, or moved, before it was named) and
// names the folder that held it. That folder is then to be scanned; if neither comes, the
// nearest folder known to have held it is: its last parent when the kernel still knew it, or
// the roots on its file system.
void FanotifySource::flagUnplaced(const std::string &key, const MarkedFileSystem &fileSystem) {
  if (madeInUnplaced_.count(key)) {
    lostUnderUnplaced_ = true;
    return;
  }
  awaited_.emplace(key, Awaited{fileSystem.fsid, unplaced_[key].path, queuedBytes(), round_, {}});
}

void FanotifySource::awaitedSeen(const std::string &itemKey, const std::optional<std::string> &parent) {
  auto found = awaited_.find(itemKey);
  if (found == awaited_.end()) return;
  heldBytes_ -= found->second.held.size();
  awaited_.erase(found);
  if (parent && interest_.covers(*parent)) flag(*parent);
}

void FanotifySource::hold(const std::string &key, const FanotifyEvent &event) {
  auto found = awaited_.find(key);
  if (found == awaited_.end() || found->second.overflowed) return;
  Awaited &awaited = found->second;
  const size_t had = awaited.held.size();
  appendFanotifyEvent(awaited.held, event);
  heldBytes_ += awaited.held.size() - had;
  if (awaited.held.size() > kMostHeldPerFolder || heldBytes_ > kMostHeld) letGoOfHeld(key);
}

void FanotifySource::letGoOfHeld(const std::string &key) {
  auto found = awaited_.find(key);
  if (found == awaited_.end()) return;
  heldBytes_ -= found->second.held.size();
  found->second.held = std::string();
  found->second.overflowed = true;
}

// Nothing happened to it between its events and its removal but what the events between say (a
// move would be among them): they happened where it was removed from.
void FanotifySource::removedAwaited(const std::string &itemKey, const std::string parent, std::string_view name) {
  auto found = awaited_.find(itemKey);
  if (found == awaited_.end()) return;
  Awaited awaited = std::move(found->second);
  heldBytes_ -= awaited.held.size();
  awaited_.erase(found);
  if (!interest_.covers(parent)) return;
  const std::string path = made(parent, name);
  const MarkedFileSystem *fileSystem = fileSystems_.find(awaited.fsid);
  std::optional<KnownFolder> facts = fileSystem ? factsOf(path, fileSystem->device) : std::nullopt;
  if (awaited.overflowed || lostUnderUnplaced_ || !facts) {
    flag(parent);
    return;
  }
  // Known where it was until its own removal, which forgets it.
  folders_.place(itemKey, path, std::move(*facts));
  ParsedEvents held = parseFanotifyEvents(awaited.held.data(), awaited.held.size());
  for (const FanotifyEvent &event : held.events) handle(event, nullptr, 0);
}

void FanotifySource::flag(const std::string &folder) {
  if (flagged_.insert(folder).second) sink_.mustRescan(folder);
}

void FanotifySource::flagNearRoots(const Fsid &fsid, const std::string &lastPath) {
  if (!lastPath.empty()) {
    if (interest_.covers(parentOf(lastPath))) flag(parentOf(lastPath));
    return;
  }
  for (const auto &entry : marks_)
    if (entry.second.error == 0 && entry.second.fsid == fsid) flag(entry.first);
}

// --- Events ------------------------------------------------------------------------------------

void FanotifySource::handle(const FanotifyEvent &event, const FanotifyEvent *after, size_t following) {
  if ((event.mask & (FAN_DELETE | FAN_ATTRIB | FAN_MODIFY | FAN_RENAME)) != FAN_MODIFY) lastWritten_.clear();
  if ((event.mask & FAN_RENAME) && event.from && event.to)
    renamed(event, replacedBy(event, after, following));
  else if (event.entry)
    named(event);
  // Else an item without its folder: its link count changed, which names no path.
}

std::string FanotifySource::made(const std::string &folder, std::string_view name) {
  ++counters_.pathsMade;
  return join(folder, std::string(name));
}

void FanotifySource::named(const FanotifyEvent &event) {
  const NamedEntry &entry = *event.entry;
  Folder folder = lookup(entry.folder);
  if (folder.fileSystem == nullptr) return;
  const bool isDir = event.mask & FAN_ONDIR;
  const bool created = event.mask & FAN_CREATE;
  const bool removed = event.mask & FAN_DELETE;
  const bool reshapes = isDir && event.item && (created || removed);
  // The common case first, and with nothing made: a change in a folder outside every root.
  if (folder.outside && !reshapes) {
    ++counters_.droppedOutside;
    if (quiet_.dropped(key_)) {
      const size_t quiet = quiet_.quiet();
      quiet_.quieten(entry.folder, fileSystems_.mountFd(*folder.fileSystem));
      counters_.quieted += quiet_.quiet() - quiet;
    }
    return;
  }
  const std::string itemKey = event.item ? keyOf(*event.item) : std::string();
  if (!folder.path && !folder.outside) {
    // A folder made, or awaited, inside one itself unplaced: the outer one's flag covers it.
    if (reshapes && created) madeInUnplaced_.insert(itemKey);
    if (reshapes && removed && awaited_.count(itemKey)) {
      // Its events go with the outer one's, before its removal.
      const Awaited inner = std::move(awaited_.at(itemKey));
      heldBytes_ -= inner.held.size();
      awaited_.erase(itemKey);
      if (inner.overflowed) lostUnderUnplaced_ = true;
      const std::string outer = key_;
      flagUnplaced(outer, *folder.fileSystem);
      for (const FanotifyEvent &event : parseFanotifyEvents(inner.held.data(), inner.held.size()).events)
        hold(outer, event);
      key_ = outer;
    }
    flagUnplaced(key_, *folder.fileSystem);
    hold(key_, event);
    return;
  }
  auto dropped = [&] {
    ++counters_.droppedOutside;
    if (reshapes && removed && !created)
      folders_.forget(itemKey);
    else if (reshapes)
      folders_.markOutside(itemKey);
    if (reshapes && created && removed) madeAndGone_.push_back(itemKey);
    if (reshapes && removed) awaitedSeen(itemKey, std::nullopt);
  };
  if (folder.outside) return dropped();
  if (entry.name == ".") {
    // The folder's own attributes.
    if (!folder.facts->inTree) return dropped();
    const std::string path = *folder.path;
    const Item item = itemAt(folder, entry.folder, &path, true, true);
    emit(path, meaningOf(event.mask, item, path), item, event.pid);
    return;
  }
  const bool reported = folder.facts->inTree || isStep(*folder.facts, entry.name);
  // Folders made or removed under a root but excluded are followed, for the paths below them.
  if (!reported && !(reshapes && folder.facts->covered)) return dropped();
  const std::string path = made(*folder.path, entry.name);
  const dev_t device = folder.fileSystem->device;
  if (reshapes && removed) removedAwaited(itemKey, *folder.path, entry.name);
  if (reported) {
    if ((created || removed) && interest_.leadsToRoot(path)) sink_.rootChanged(path);
    const bool onlyWritten = (event.mask & (FAN_CREATE | FAN_DELETE | FAN_ATTRIB | FAN_MODIFY)) == FAN_MODIFY;
    const Item item = onlyWritten && !isDir ? writtenItem(folder, event.item, path)
                                            : itemAt(folder, event.item, &path, isDir, !removed);
    emit(path, meaningOf(event.mask, item, path), item, event.pid);
  }
  if (reshapes && created) placeChild(itemKey, path, device);
  if (reshapes && created && removed) {
    madeAndGone_.push_back(itemKey);
  } else if (reshapes && removed) {
    folders_.forgetAtOrUnder(path);
    folders_.forget(itemKey);
  }
  if (removed) moved_.erase(itemKey);
  if (reshapes && removed) merged_.forget(itemKey);
  if (removed && !isDir) symlinks_.erase(itemKey);
}

// A rename onto an item drops that item's link count in the same call, which the kernel tells
// right after the rename as an attribute change of that item alone: the renaming process's next
// event.
const FileHandle *FanotifySource::replacedBy(const FanotifyEvent &rename, const FanotifyEvent *after,
                                             size_t following) {
  const FanotifyEvent *next =
      std::find_if(after, after + following, [&](const FanotifyEvent &event) { return event.pid == rename.pid; });
  if (next == after + following || !(next->mask & FAN_ATTRIB) || next->entry || !next->item || !rename.item ||
      (next->mask & FAN_ONDIR) != (rename.mask & FAN_ONDIR))
    return nullptr;
  if (next->item->fsid == rename.item->fsid && next->item->type == rename.item->type &&
      next->item->bytes == rename.item->bytes)
    return nullptr;
  return &*next->item;
}

void FanotifySource::renamed(const FanotifyEvent &event, const FileHandle *replaced) {
  const bool isDir = event.mask & FAN_ONDIR;
  // One side's path, when it is under or on the way to a root (or, for a folder, under a root at
  // all, so that the paths below it are kept); `reported` says whether its change is reported.
  auto sideOf = [&](const NamedEntry &entry, Folder &folder, bool &reported) -> std::optional<std::string> {
    folder = lookup(entry.folder);
    if (folder.fileSystem == nullptr) return std::nullopt;
    if (!folder.path) {
      if (!folder.outside) {
        flagUnplaced(key_, *folder.fileSystem);
        // A rename is not kept (its other side may be told elsewhere): the folder is scanned.
        letGoOfHeld(key_);
      }
      return std::nullopt;
    }
    reported = folder.facts->inTree || isStep(*folder.facts, entry.name);
    if (!reported && !(isDir && folder.facts->covered)) return std::nullopt;
    return made(*folder.path, entry.name);
  };
  Folder from, to;
  bool fromReported = false, toReported = false;
  // Each side's path is copied out before the other's lookup may change what is known.
  const std::optional<std::string> oldPath = sideOf(*event.from, from, fromReported);
  const std::optional<std::string> newPath = sideOf(*event.to, to, toReported);
  if (to.fileSystem == nullptr) return;
  const std::string itemKey = event.item && isDir ? keyOf(*event.item) : std::string();
  if (isDir && event.item && awaited_.count(itemKey)) {
    // Gone before it was named, and moved before it went: its events were in either place.
    if (oldPath) awaitedSeen(itemKey, parentOf(*oldPath));
    if (newPath && interest_.covers(parentOf(*newPath))) flag(parentOf(*newPath));
    awaited_.erase(itemKey);
  }
  if (isDir && event.item && (from.unplaced() || to.unplaced())) {
    // Moved from or to a folder that cannot be named: a folder known below it, wherever that
    // is, passes through one of its two names; and it may have taken outside folders inside.
    folders_.forgetThrough({event.from->name, event.to->name});
    if (to.unplaced()) folders_.forgetOutside();
  }
  if (!oldPath && !newPath) {
    ++counters_.droppedOutside;
    // A folder known to the source moved where it cannot be followed: nothing known below it
    // keeps its path.
    if (isDir && event.item) {
      if (to.outside)
        folders_.markOutsideWithin(itemKey);
      else
        folders_.forgetWithin(itemKey);
    }
    return;
  }
  if (event.item) noteMove(event, *to.fileSystem, oldPath, newPath);
  if (oldPath && interest_.leadsToRoot(*oldPath)) sink_.rootChanged(*oldPath);
  if (newPath && interest_.leadsToRoot(*newPath)) sink_.rootChanged(*newPath);
  // Both halves are the one item: its type is read where it is now.
  const Item item = itemAt(to, event.item, newPath ? &*newPath : nullptr, isDir, true);
  // The two places are the event's own: only the folders that hold them can be in doubt.
  if (oldPath && fromReported) emit(*oldPath, kFSEventStreamEventFlagItemRenamed, item, event.pid, true);
  if (newPath && toReported && replaced)
    emit(*newPath, kFSEventStreamEventFlagItemRenamed, goneItem(to, *replaced, isDir), event.pid, true);
  if (newPath && toReported) emit(*newPath, kFSEventStreamEventFlagItemRenamed, item, event.pid, true);
  if (isDir && event.item) {
    moveFolder(event, to, oldPath, newPath);
    const std::pair<uint64_t, uint64_t> place = placeInStream(event);
    merged_.renamed(itemKey, {keyOf(event.from->folder), std::string(event.from->name)},
                    {keyOf(event.to->folder), std::string(event.to->name)}, place.first, place.second);
  }
}

void FanotifySource::moveFolder(const FanotifyEvent &event, const Folder &to, const std::optional<std::string> &from,
                                const std::optional<std::string> &destination) {
  const std::string itemKey = keyOf(*event.item);
  const dev_t device = to.fileSystem->device;
  if (from && destination) {
    // Its subfolders hang from where it was known to be, which a merged rename can have made
    // other than where the event takes it from.
    HandlePaths::Found known = folders_.find(itemKey);
    if (known.path && *known.path != *from) {
      const std::string was = *known.path;
      folders_.forgetAtOrUnder(*from);
      folders_.rebase(was, *destination);
    } else {
      folders_.rebase(*from, *destination);
    }
    placeChild(itemKey, *destination, device);
    folders_.revise(*destination,
                    [this](const std::string &at, KnownFolder &folder) { return reviseFolder(at, folder); });
  } else if (from) {
    // Moved out of every root to a known place: a subfolder met next is not to be named where it
    // may be by then, back inside. Into a folder that cannot be named, it is named when met.
    if (to.outside || to.path) {
      folders_.markOutsideAtOrUnder(*from);
      folders_.markOutsideWithin(itemKey);
    } else {
      folders_.forgetAtOrUnder(*from);
      folders_.forgetWithin(itemKey);
    }
  } else {
    // Moved in from outside: what was known of its subfolders there says nothing of here, and one
    // of them may have been quiet until now.
    folders_.forgetOutside();
    if (quiet_.hearAll()) flag(*destination);
    placeChild(itemKey, *destination, device);
  }
}

void FanotifySource::noteMove(const FanotifyEvent &event, MarkedFileSystem &fileSystem,
                              const std::optional<std::string> &from, const std::optional<std::string> &to) {
  Moved &moved = moved_[keyOf(*event.item)];
  if (moved.times++ == 0) {
    moved.fileSystem = &fileSystem;
    moved.handle = {event.item->fsid, event.item->type, std::string(event.item->bytes), {}};
    moved.isDir = event.mask & FAN_ONDIR;
  }
  moved.lastPath = to;
  for (const std::optional<std::string> &side : {from, to})
    if (side && interest_.covers(parentOf(*side))) moved.folders.push_back(parentOf(*side));
}

// The kernel merges a rename into an identical one still unread, so an item renamed away and
// back by one process can lose its last move, and the events put it where it is not. An item
// renamed more than once is looked for where they put it; not found there, the folders its
// renames touched are to be scanned, and a folder's place is put right.
void FanotifySource::checkMoves() {
  for (auto &entry : moved_) {
    Moved &moved = entry.second;
    if (moved.times < 2) continue;
    bool there = true;
    if (moved.isDir) {
      const FolderPlace now = placeNow(*moved.fileSystem, moved.handle.view());
      if (now.state != FolderPlace::kFound) continue;
      HandlePaths::Found known = folders_.find(entry.first);
      std::optional<KnownFolder> facts = factsOf(now.path, moved.fileSystem->device);
      there = known.path ? *known.path == now.path : !facts;
      if (!there) {
        // Named again where it is, when next met.
        if (known.path) folders_.forgetAtOrUnder(std::string(*known.path));
        folders_.forget(entry.first);
        if (interest_.covers(parentOf(now.path))) moved.folders.push_back(parentOf(now.path));
      }
    } else {
      const std::optional<uint64_t> inode = moved.fileSystem->inodes.inodeOf(moved.handle.view());
      struct stat status {};
      if (!inode || !moved.lastPath) continue;
      there = lstat(moved.lastPath->c_str(), &status) == 0 && status.st_ino == *inode;
    }
    if (there) continue;
    for (const std::string &folder : moved.folders) flag(folder);
  }
  moved_.clear();
}

void FanotifySource::placeChild(const std::string &itemKey, const std::string &path, dev_t device) {
  std::optional<KnownFolder> facts = factsOf(path, device);
  if (facts)
    folders_.place(itemKey, path, std::move(*facts));
  else
    folders_.markOutside(itemKey);
}

// The item's type and inode: the inode from its handle where the file system's layout is
// known; the type from the folder flag, or from the item found at the path when that is the
// same item, or from the handle itself; for an item gone, the type it was last seen with.
FanotifySource::Item FanotifySource::itemAt(const Folder &folder, const std::optional<FileHandle> &handle,
                                            const std::string *path, bool isDir, bool exists) {
  Item item;
  item.device = folder.fileSystem->device;
  const std::optional<uint64_t> decoded = handle ? folder.fileSystem->inodes.inodeOf(*handle) : std::nullopt;
  item.inode = decoded.value_or(0);
  if (isDir) {
    item.type = kFSEventStreamEventFlagItemIsDir;
    struct stat status {};
    if (!decoded && exists && path && lstat(path->c_str(), &status) == 0) item.inode = status.st_ino;
    return item;
  }
  const std::string key = handle ? keyOf(*handle) : std::string();
  const ItemStatus found = exists && path ? statItem(*path) : ItemStatus{};
  if (found.exists && !found.isDir) {
    // The item at the path is the event's own when its number agrees with the handle's, in the
    // low half at least: a layout whose high half no sample has shown yet decodes only that.
    const bool same = !decoded || static_cast<uint32_t>(found.inode) == static_cast<uint32_t>(item.inode);
    if (same) {
      if (decoded && found.inode != item.inode) folder.fileSystem->inodes.learn(*handle, found.inode);
      item.inode = found.inode;
      item.type = found.typeFlags();
      item.status = found;
      remember(key, item.type);
      return item;
    }
  }
  struct stat status {};
  if (exists && !path && handle) {
    const int mountFd = fileSystems_.mountFd(*folder.fileSystem);
    const int fd = mountFd >= 0 ? openHandle(mountFd, *handle, O_PATH) : -1;
    if (fd >= 0 && fstat(fd, &status) == 0) {
      item.inode = status.st_ino;
      item.type = typeOf(status);
      remember(key, item.type);
    }
    if (fd >= 0) close(fd);
    if (item.type != 0) return item;
  }
  item.type = symlinks_.count(key) ? kFSEventStreamEventFlagItemIsSymlink : kFSEventStreamEventFlagItemIsFile;
  return item;
}

// An item no longer there: its inode from its handle, its type as it was last seen.
FanotifySource::Item FanotifySource::goneItem(const Folder &folder, const FileHandle &handle, bool isDir) {
  Item item;
  item.device = folder.fileSystem->device;
  item.inode = folder.fileSystem->inodes.inodeOf(handle).value_or(0);
  const std::string key = keyOf(handle);
  item.type = isDir                       ? kFSEventStreamEventFlagItemIsDir
              : symlinks_.count(key) != 0 ? kFSEventStreamEventFlagItemIsSymlink
                                          : kFSEventStreamEventFlagItemIsFile;
  symlinks_.erase(key);
  return item;
}

// Only written: a file, whose inode its handle tells. Without that, nothing is asked of the file
// system unless a client wants file ids (the most frequent change costs no system call).
FanotifySource::Item FanotifySource::writtenItem(const Folder &folder, const std::optional<FileHandle> &handle,
                                                 const std::string &path) {
  const std::optional<uint64_t> decoded = handle ? folder.fileSystem->inodes.inodeOf(*handle) : std::nullopt;
  if (!decoded && fileIdsWanted_) return itemAt(folder, handle, &path, false, true);
  Item item;
  item.type = kFSEventStreamEventFlagItemIsFile;
  item.inode = decoded.value_or(0);
  item.device = folder.fileSystem->device;
  return item;
}

// What an attribute change or a write was, told from the item's status after it (see
// ItemStatus::meaning()); a run of writes to one file asks that of it once.
FSEventStreamEventFlags FanotifySource::meaningOf(uint64_t mask, const Item &item, const std::string &path) {
  const FSEventStreamEventFlags how = itemFlags(mask);
  const bool written = (mask & (FAN_CREATE | FAN_DELETE | FAN_ATTRIB | FAN_MODIFY)) == FAN_MODIFY;
  const bool goesOn = written && path == lastWritten_;
  // A file made (empty) and the writes after it are no truncation: one look at most per run.
  const bool made = (mask & FAN_CREATE) && !(mask & (FAN_DELETE | FAN_ONDIR));
  lastWritten_ = written || made ? path : std::string();
  if (!(mask & (FAN_ATTRIB | FAN_MODIFY)) || (mask & FAN_DELETE) || goesOn) return how;
  const ItemStatus status = item.status.exists ? item.status : statItem(path);
  if (made)
    return status.meaning(how & ~kFSEventStreamEventFlagItemModified) | (how & kFSEventStreamEventFlagItemModified);
  return status.meaning(how);
}

void FanotifySource::remember(const std::string &itemKey, FSEventStreamEventFlags type) {
  if (itemKey.empty()) return;
  if (type & kFSEventStreamEventFlagItemIsSymlink)
    symlinks_.insert(itemKey);
  else
    symlinks_.erase(itemKey);
}

void FanotifySource::emit(const std::string &path, FSEventStreamEventFlags how, const Item &item, int32_t pid,
                          bool ownPlace) {
  if (!interest_.covers(path)) return;
  if (merged_.anyDoubtful()) {
    // In a folder whose path may be wrong: the folder above it, known for sure, is to be scanned.
    const std::optional<std::string> doubt = doubtAbove(ownPlace ? parentOf(path) : path);
    if (doubt) {
      const std::string sure = parentOf(*doubt);
      if (interest_.covers(sure))
        flag(sure);
      else
        for (const WatchedRoot &root : interest_.roots())
          if (isAtOrUnder(root.path, *doubt)) flag(root.path);
      return;
    }
  }
  Change change{path, how | item.type, item.inode, item.device};
  change.pid = pid;
  sink_.changed(change);
}

}  // namespace fsevents
