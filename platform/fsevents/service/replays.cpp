#include "replays.h"

#include <algorithm>

#include "devices.h"
#include "event_ids.h"
#include "journal.h"
#include "log_line.h"
#include "stream.h"

namespace fsevents {
namespace {

// A replay's next page is asked for once fewer than this wait for its client.
constexpr size_t kReplayRoom = 8192;

}  // namespace

void Replays::begin(const std::shared_ptr<Command> &start) {
  Stream &stream = *start->stream;
  // The stream records from here on, so the journal must reach this very id.
  const FSEventStreamEventId present = nextEventId();
  if (store_ && !journalCovers(stream, present))
    replays_.push_back({&stream, start, ++tokens_, {}});
  else
    replayHistory(stream, present);
}

bool Replays::askPlan(Stream &stream) {
  Replay *replay = replayOf(stream);
  if (!replay) return false;
  const StreamScope &scope = stream.scope();
  store_->planReplay({scope.roots, scope.exclusions, stream.setup().sinceWhen}, pageTaker(replay->token));
  return true;
}

void Replays::drop(const Stream &stream) {
  Replay *replay = replayOf(stream);
  if (!replay) return;
  if (!replay->delivering) replay->start->answer.give(false);
  replays_.erase(replays_.begin() + (replay - replays_.data()));
}

FSEventStreamEventFlags Replays::journalGap(const std::string &root, FSEventStreamEventId after,
                                            FSEventStreamEventId present) const {
  if (Journal::instance().lostSince(deviceOf(root), after))
    return kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagUserDropped;
  if (!coverage_.complete(root, after, present)) return kFSEventStreamEventFlagMustScanSubDirs;
  return 0;
}

bool Replays::journalCovers(const Stream &stream, FSEventStreamEventId present) const {
  return std::all_of(stream.scope().roots.begin(), stream.scope().roots.end(),
                     [&](const std::string &root) { return journalGap(root, stream.setup().sinceWhen, present) == 0; });
}

void Replays::replayHistory(Stream &stream, FSEventStreamEventId present) {
  const StreamScope &scope = stream.scope();
  const FSEventStreamEventId after = stream.setup().sinceWhen;
  const ServiceClock::time_point now = loop_.now();
  for (const JournalEntry &entry :
       Journal::instance().since(after, [&](const std::string &path) { return scope.sees(path); })) {
    std::optional<std::string> path = entry.flags & kFSEventStreamEventFlagMustScanSubDirs
                                          ? std::optional<std::string>(scope.folderPath(entry.path))
                                          : scope.changePath(entry.path);
    if (path) stream.offer({std::move(*path), entry.flags, entry.id, entry.inode}, now);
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
    stream.offer({scope.folderPath(root), rescan, nextEventId(), 0}, now);
  }
  // An id of its own, so ids keep rising through the batch.
  stream.offer({scope.folderPath(scope.roots.front()), kFSEventStreamEventFlagHistoryDone, nextEventId(), 0}, now);
}

std::function<void(ReplayPlan)> Replays::pageTaker(uint64_t token) {
  return [this, token](ReplayPlan page) {
    // A page is moved along, never copied.
    auto shared = std::make_shared<ReplayPlan>(std::move(page));
    loop_.postTask([this, token, shared] { planned(token, std::move(*shared)); });
  };
}

// Historical events first, page after page as the client takes them, then HistoryDone, then what
// came meanwhile.
void Replays::planned(uint64_t token, ReplayPlan page) {
  auto found = std::find_if(replays_.begin(), replays_.end(), [&](const Replay &r) { return r.token == token; });
  if (found == replays_.end()) return;
  Replay &replay = *found;
  Stream &stream = *replay.stream;
  const StreamScope &scope = stream.scope();
  const ServiceClock::time_point now = loop_.now();
  // Started first: a long replay is handed over in batches.
  if (!replay.delivering) stream.resume(now);
  for (ReplayEvent &event : page.events) {
    std::optional<std::string> path = event.flags & kFSEventStreamEventFlagMustScanSubDirs
                                          ? std::optional<std::string>(scope.folderPath(event.path))
                                          : scope.changePath(event.path);
    if (path) stream.offerReplayed({std::move(*path), event.flags, event.id, event.inode}, now);
  }
  if (!page.rest) {
    endReplay(replay, page.upTo);
    replays_.erase(found);
    return;
  }
  stream.handOverNow();
  if (!replay.delivering) replay.start->answer.give(true);
  replay.delivering = true;
  replay.waiting = std::move(page.rest);
  // One page waits for the client at most, besides the one it is taking.
  if (stream.holdsFewerThan(kReplayRoom)) askNextPage(replay);
}

// HistoryDone carries the plan's last id: one above it would be above the events held, and a
// client that resumes from it would never be given them.
void Replays::endReplay(Replay &replay, FSEventStreamEventId upTo) {
  Stream &stream = *replay.stream;
  const StreamScope &scope = stream.scope();
  const ServiceClock::time_point now = loop_.now();
  stream.offerReplayed({scope.folderPath(scope.roots.front()), kFSEventStreamEventFlagHistoryDone, upTo, 0}, now);
  for (Replay::Held &held : replay.held)
    if (!held.recorded || held.event.id > upTo) stream.offer(std::move(held.event), now);
  if (replay.heldLost)
    for (const std::string &root : scope.roots)
      stream.offer({scope.folderPath(root), kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagUserDropped,
                    nextEventId(), 0},
                   now);
  stream.handOverNow();
  if (!replay.delivering) replay.start->answer.give(true);
}

void Replays::askNextPage(Replay &replay) {
  store_->continueReplay(std::move(replay.waiting), pageTaker(replay.token));
}

void Replays::roomFreed(const Stream &stream) {
  Replay *replay = replayOf(stream);
  if (replay && replay->waiting) askNextPage(*replay);
}

Replays::Replay *Replays::replayOf(const Stream &stream) {
  for (Replay &replay : replays_)
    if (replay.stream == &stream) return &replay;
  return nullptr;
}

void Replays::offer(Stream &stream, Event event, bool recorded) {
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
  stream.offer(std::move(event), loop_.now());
}

}  // namespace fsevents
