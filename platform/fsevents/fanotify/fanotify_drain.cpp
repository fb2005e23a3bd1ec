#include "fanotify_drain.h"

#include <linux/fanotify.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "event_meaning.h"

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
// The scan for links under new roots takes this much of the mark itself (the stream's Start
// waits for it, and a small tree is done within it), then this much of each drain.
constexpr auto kScanAtMark = std::chrono::milliseconds(50);
constexpr auto kScanSlice = std::chrono::milliseconds(5);

size_t firstOverflow(const std::vector<FanotifyEvent> &events, size_t from) {
  for (size_t i = from; i < events.size(); ++i)
    if (events[i].mask & FAN_Q_OVERFLOW) return i;
  return events.size();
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

FanotifyDrain::FanotifyDrain(FanotifyState &state, FanotifyMarks &marks, AwaitedFolders &awaited, HandleNaming &naming,
                             EventMeaning &meaning, size_t mostWaiting)
    : state_(state),
      marks_(marks),
      awaited_(awaited),
      naming_(naming),
      meaning_(meaning),
      mostWaiting_(mostWaiting),
      chunk_(new char[kReadSize]) {}

// A kernel queue full to its bound takes a few rounds; a flood beyond that is not waited out.
void FanotifyDrain::catchUp() {
  for (int round = 0; round < kCatchUpRounds && (drainRound() || awaitsQueued()); ++round) {
  }
  state_.flagged.clear();
}

bool FanotifyDrain::pending() const { return !backlog_.empty() || state_.symlinkScan.busy(); }

void FanotifyDrain::scanAtMark() {
  if (state_.symlinkScan.busy()) scanFor(kScanAtMark);
}

// The links under new roots are looked for beside the events, a slice a drain, never before them:
// a large tree's changes would otherwise wait for its whole listing, the cost a file-system mark
// is there to spare. A link removed before the scan reached its folder is told as a file.
void FanotifyDrain::scanFor(std::chrono::milliseconds slice) {
  state_.symlinkScan.work(SymlinkScan::Clock::now() + slice, [this](const PathHandle &link) {
    if (state_.symlinks.size() < kSymlinksKept) state_.symlinks.insert(keyOf(link.view()));
  });
  if (state_.symlinkScan.busy()) pullGroup();
}

size_t FanotifyDrain::drain() {
  if (state_.symlinkScan.busy()) scanFor(kScanSlice);
  const uint64_t before = state_.counters.events;
  drainRound();
  const size_t found = static_cast<size_t>(state_.counters.events - before);
  // A folder gone before it could be named was removed before that: its removal is queued, and
  // a few more rounds find it (under a flood, a later drain does).
  for (int round = 1; round < kCatchUpRounds && awaitsQueued(); ++round) drainRound();
  state_.flagged.clear();
  return found;
}

void FanotifyDrain::flush() {
  // What was queued at the call, so this ends even while writers go on.
  for (size_t owed = queuedBytes(); owed > 0;) {
    drainRound();
    if (bytes_.empty()) break;
    owed -= std::min(owed, bytes_.size());
  }
  drain();
}

bool FanotifyDrain::awaitsQueued() { return !awaited_.empty() && queuedBytes() > 0; }

size_t FanotifyDrain::queuedBytes() { return backlogBytes_ + state_.kernel.queued(); }

void FanotifyDrain::pullGroup() {
  for (int emptied = 0; backlogBytes_ < mostWaiting_ && emptied < kEmptyingReads;) {
    ssize_t n = state_.kernel.read(chunk_.get(), kReadSize);
    if (n == -EINTR) continue;
    if (n <= 0) return;
    backlogBytes_ += static_cast<size_t>(n);
    Chunk chunk{std::string(chunk_.get(), static_cast<size_t>(n)), 0, {}};
    chunk.horizon = horizonOf(chunk_.get(), static_cast<size_t>(n), bytes_.size() + backlogBytes_);
    const ParsedEvents parsed = parseFanotifyEvents(chunk.bytes.data(), chunk.bytes.size());
    addMovedNames(parsed.events, 0, parsed.events.size(), chunk.moved);
    backlog_.push_back(std::move(chunk));
    emptied = static_cast<size_t>(n) < kEmptiedQueue ? emptied + 1 : 0;
  }
  // The kernel's queue may have no bound of its own.
  if (backlogBytes_ >= mostWaiting_ && state_.kernel.queued() >= mostWaiting_) letGo();
}

void FanotifyDrain::addMovedAhead(std::vector<FolderName> &moved) const {
  for (const Chunk &chunk : backlog_) moved.insert(moved.end(), chunk.moved.begin(), chunk.moved.end());
}

void FanotifyDrain::letGo() {
  backlog_.clear();
  backlogBytes_ = 0;
  // As much as is queued now: writers that go on do not keep this reading.
  for (size_t owed = state_.kernel.queued(); owed > 0;) {
    ssize_t n = state_.kernel.read(chunk_.get(), kReadSize);
    if (n == -EINTR) continue;
    if (n <= 0) break;
    owed -= std::min(owed, static_cast<size_t>(n));
  }
  letGoOwed_ = true;
}

void FanotifyDrain::recover(FSEventStreamEventFlags dropFlag) {
  state_.sink.lost(dropFlag);
  marks_.startOverFromRoots();
  state_.merged.clear();
  awaited_.clear();
  meaning_.clear();
}

bool FanotifyDrain::readQueued() {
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
    ssize_t n = state_.kernel.read(chunk_.get(), kReadSize);
    if (n == -EINTR) continue;
    if (n <= 0) return false;
    bytes_.insert(bytes_.end(), chunk_.get(), chunk_.get() + n);
    horizons_.push_back({bytes_.size(), horizonOf(chunk_.get(), static_cast<size_t>(n), bytes_.size())});
    emptied = static_cast<size_t>(n) < kEmptiedQueue ? emptied + 1 : 0;
    if (emptied == kEmptyingReads) return false;
  }
  return true;
}

bool FanotifyDrain::drainRound() {
  ++round_;
  streamAt_ += bytes_.size();
  bytes_.clear();
  horizons_.clear();
  bool full = readQueued();
  ParsedEvents parsed = parseFanotifyEvents(bytes_.data(), bytes_.size());
  const Settlements settlements = nameRound(parsed, full);
  awaitReplaced(parsed, full);
  const std::vector<FanotifyEvent> &events = parsed.events;
  state_.counters.events += events.size();
  state_.counters.malformed += parsed.malformed;
  // The kernel wrote something that cannot be read: what it told is lost to us.
  if (parsed.malformed > 0) state_.sink.lost(kFSEventStreamEventFlagUserDropped);
  for (const HandleNaming::Settlement &settlement : settlements) naming_.settle(settlement);
  handleRuns(events);
  if (letGoOwed_) {
    letGoOwed_ = false;
    recover(kFSEventStreamEventFlagUserDropped);
  }
  endRound();
  return full;
}

// Folders first met here are named now, which is after every event read so far, and carried
// back from there. A folder moved or removed between the last read and the naming would be
// missed by that: what has come since is read, and if it moves folders, the naming is done
// again with it.
FanotifyDrain::Settlements FanotifyDrain::nameRound(ParsedEvents &parsed, bool &full) {
  Settlements settlements;
  for (int attempt = 1;; ++attempt) {
    const size_t before = parsed.events.size();
    settlements = naming_.placesBefore(parsed.events, 0, firstOverflow(parsed.events, 0));
    if (settlements.empty() || full || attempt == kNamingAttempts) break;
    const size_t had = bytes_.size();
    full = readQueued();
    if (bytes_.size() == had) break;
    parsed = parseFanotifyEvents(bytes_.data(), bytes_.size());
    if (!movesFolders(parsed.events, before, parsed.events.size())) break;
  }
  return settlements;
}

// A rename onto a file is told in two events, the file replaced queued by the renaming thread
// just after the rename: a round that would end between them waits a moment for the second.
void FanotifyDrain::awaitReplaced(ParsedEvents &parsed, bool &full) {
  for (int wait = 0; wait < kReplacedWaits && !full && endsOnAFileRename(parsed.events); ++wait) {
    pollfd ready{state_.fd, POLLIN, 0};
    if (poll(&ready, 1, kReplacedWaitMs) <= 0) break;
    const size_t had = bytes_.size();
    full = readQueued();
    if (bytes_.size() != had) parsed = parseFanotifyEvents(bytes_.data(), bytes_.size());
  }
}

// Runs of events between overflows; after each overflow what is known is started afresh.
void FanotifyDrain::handleRuns(const std::vector<FanotifyEvent> &events) {
  for (size_t begin = 0;;) {
    const size_t end = firstOverflow(events, begin);
    if (begin > 0)
      for (const HandleNaming::Settlement &settlement : naming_.placesBefore(events, begin, end))
        naming_.settle(settlement);
    naming_.beginRun(events, end);
    for (size_t i = begin; i < end; ++i) {
      naming_.handling(i);
      meaning_.handle(events[i], &events[i] + 1, std::min<size_t>(end - i - 1, kReplacedLookahead));
      if ((i + 1) % kEventsBetweenPulls == 0) pullGroup();
    }
    naming_.endRun();
    if (end == events.size()) break;
    recover(kFSEventStreamEventFlagKernelDropped);
    begin = end + 1;
  }
}

void FanotifyDrain::endRound() {
  meaning_.checkMoves();
  naming_.checkDoubts();
  awaited_.after(bytes_.size(), round_);
  meaning_.endRound();
  state_.fileSystems.closeMountFds();
  naming_.endRound();
  if (state_.folders.size() > kFoldersKept) marks_.startOverFromRoots();
  if (state_.symlinks.size() > kSymlinksKept) state_.symlinks.clear();
}

// Only a folder's rename is placed against its horizon, and asking the kernel how much it holds
// walks its whole queue under the lock its writers take: a read without one goes without. Asked
// after the read, the horizon is at or past the true one, which only widens a rename's doubt.
uint64_t FanotifyDrain::horizonOf(const char *read, size_t size, size_t readSoFar) {
  const uint64_t at = streamAt_ + readSoFar;
  return renamesAFolder(read, size) ? at + state_.kernel.queued() : at;
}

std::pair<uint64_t, uint64_t> FanotifyDrain::placeInStream(const FanotifyEvent &event) const {
  const size_t at = static_cast<size_t>(event.from->name.data() - bytes_.data());
  auto chunk =
      std::upper_bound(horizons_.begin(), horizons_.end(), at,
                       [](size_t offset, const std::pair<size_t, uint64_t> &end) { return offset < end.first; });
  return {streamAt_ + at, chunk == horizons_.end() ? streamAt_ + bytes_.size() : chunk->second};
}

}  // namespace fsevents
