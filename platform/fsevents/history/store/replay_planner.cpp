// The replay planner, on the store's worker: what a stream replays, read a page at a time, with
// what stands for the time nobody recorded among it.
#include <algorithm>

#include "event_store_items.h"
#include "rolled_snapshot.h"
#include "store_location.h"
#include "tree_snapshot.h"

namespace fsevents {
namespace {

// How long a period of a running process stays open without the writer's touch (every 2 s).
constexpr CFAbsoluteTime kStaleAfter = 10.0;
// Stored events read for one page of a replay, per file system.
constexpr size_t kPageEvents = 8192;

bool excluded(const std::string &path, const std::vector<std::string> &exclusions) {
  return std::any_of(exclusions.begin(), exclusions.end(),
                     [&](const std::string &folder) { return isStrictlyUnder(path, folder); });
}

// Roots inside another root of the same request add nothing.
std::vector<std::string> outermost(std::vector<std::string> roots) {
  std::sort(roots.begin(), roots.end());
  std::vector<std::string> kept;
  for (const std::string &root : roots)
    if (std::none_of(kept.begin(), kept.end(), [&](const std::string &outer) { return isAtOrUnder(root, outer); }))
      kept.push_back(root);
  return kept;
}

void addStandIn(ReplayCursor &cursor, ReplayEvent event) {
  auto place = std::upper_bound(cursor.standIns.begin(), cursor.standIns.end(), event.id,
                                [](FSEventStreamEventId id, const ReplayEvent &e) { return id < e.id; });
  cursor.standIns.insert(place, std::move(event));
}

// The ids in which the root was recorded. A period of a process that still runs and still says
// so reaches to now; one that was killed ends at its last mark.
std::vector<IdRange> coveredIds(DeviceStore &store, const std::string &root, const std::vector<std::string> &exclusions,
                                FSEventStreamEventId upTo, const std::set<int64_t> &broken) {
  const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
  std::vector<IdRange> covered;
  for (const RecordingRow &row : store.recordings()) {
    const bool running = !row.ended && !broken.count(row.row) && now - row.lastTime < kStaleAfter &&
                         RecorderSession::running(row.pid, row.boot, row.startTicks);
    const RecordingPeriod period{row.root, row.exclusions, {row.startAfter, running ? upTo : row.lastId}};
    if (periodCovers(period, root, exclusions)) covered.push_back(period.ids);
  }
  return covered;
}

// The root's tree as the client was told of it up to `upTo`: the snapshot, brought forward
// through what was recorded after it (a run that was killed leaves no snapshot of its end). Where
// the store let some of those changes go, the snapshot alone.
std::vector<TreeEntry> treeAsTold(DeviceStore &store, const std::string &root, const SnapshotRow &snapshot,
                                  FSEventStreamEventId upTo, const std::vector<TreeEntry> &now) {
  if (snapshot.tag < store.droppedThrough()) return store.snapshotEntries(snapshot.row, root);
  RolledSnapshot rolled(store.snapshotEntries(snapshot.row, root));
  SameChangeFilter duplicates;
  for (IdRange ids{snapshot.tag, upTo}; ids.after < ids.upTo;) {
    const std::vector<StoredEvent> page = store.eventsUnder(root, ids, kPageEvents);
    for (const StoredEvent &event : page)
      if (duplicates.keep(event)) rolled.apply(event);
    if (page.size() < kPageEvents) break;
    ids.after = page.back().id;
  }
  return std::move(rolled).settle(now);
}

}  // namespace

ReplayPlan EventStore::plan(const std::shared_ptr<ReplayRequest> &shared, FSEventStreamEventId upTo,
                            const std::map<std::string, std::set<int64_t>> &broken) {
  const ReplayRequest &request = *shared;
  auto cursor = std::make_shared<ReplayCursor>();
  cursor->request = shared;
  cursor->upTo = upTo;
  if (request.since >= upTo) return {upTo, {}, nullptr};
  // What stands for time nobody recorded: rescans, then differences.
  std::vector<ReplayEvent> rescans, differences;
  // History unknown from `since` on.
  const FSEventStreamEventId unknownFrom = request.since + 1;
  const std::vector<Mount> table = mounts();
  for (const std::string &root : outermost(request.roots)) {
    if (!on()) {
      rescans.push_back({root, kRescan, unknownFrom, 0});
      continue;
    }
    for (const RootPiece &piece : rootPieces(root, table)) {
      std::optional<Volume> volume = volumeOf(piece.device, table);
      if (!volume) continue;
      try {
        auto brokenHere = broken.find(volume->identity);
        planPiece(piece, *volume, request, upTo, brokenHere != broken.end() ? brokenHere->second : std::set<int64_t>(),
                  *cursor, rescans, differences);
      } catch (const std::exception &error) {
        unreadable(*volume, piece.path, error);
        rescans.push_back({piece.path, kDropped, unknownFrom, 0});
      }
    }
  }
  std::stable_sort(differences.begin(), differences.end(),
                   [](const ReplayEvent &a, const ReplayEvent &b) { return a.id < b.id; });
  rescans.insert(rescans.end(), std::make_move_iterator(differences.begin()),
                 std::make_move_iterator(differences.end()));
  std::stable_sort(rescans.begin(), rescans.end(),
                   [](const ReplayEvent &a, const ReplayEvent &b) { return a.id < b.id; });
  cursor->standIns.assign(std::make_move_iterator(rescans.begin()), std::make_move_iterator(rescans.end()));
  return readPage(std::move(cursor));
}

// Each piece is read up to kPageEvents events on; the page reaches as far as the piece that got
// least far, so that what it gives comes before everything of the next page.
ReplayPlan EventStore::readPage(std::shared_ptr<ReplayCursor> cursor) {
  const FSEventStreamEventId upTo = cursor->upTo;
  FSEventStreamEventId through = upTo;
  std::vector<std::vector<StoredEvent>> rows(cursor->pieces.size());
  for (size_t i = 0; i < cursor->pieces.size(); ++i) {
    ReplayCursor::Piece &piece = cursor->pieces[i];
    if (piece.readThrough >= upTo) continue;
    try {
      DeviceStore &store = workerStore(piece.volume);
      // The store let events go since the last page (its cap, a purge): those not read yet are lost.
      const FSEventStreamEventId dropped = store.droppedThrough();
      if (dropped > piece.droppedThrough && dropped > piece.readThrough)
        addStandIn(*cursor, {piece.path, kDropped, piece.readThrough + 1, 0});
      piece.droppedThrough = dropped;
      rows[i] = store.eventsUnder(piece.root, {piece.readThrough, upTo}, kPageEvents);
      if (rows[i].size() == kPageEvents) through = std::min(through, rows[i].back().id);
    } catch (const std::exception &error) {
      unreadable(piece.volume, piece.path, error);
      addStandIn(*cursor, {piece.path, kDropped, piece.readThrough + 1, 0});
      piece.readThrough = upTo;
    }
  }
  ReplayPlan page{upTo, {}, nullptr};
  while (!cursor->standIns.empty() && cursor->standIns.front().id <= through) {
    page.events.push_back(std::move(cursor->standIns.front()));
    cursor->standIns.pop_front();
  }
  for (size_t i = 0; i < cursor->pieces.size(); ++i) {
    ReplayCursor::Piece &piece = cursor->pieces[i];
    for (const StoredEvent &event : rows[i]) {
      if (event.id > through) break;
      if (piece.duplicates.keep(event) && !excluded(event.path, piece.exclusions))
        page.events.push_back({rebase(event.path, piece.root, piece.path), event.flags, event.id, event.inode});
    }
    piece.readThrough = std::max(piece.readThrough, through);
  }
  std::stable_sort(page.events.begin(), page.events.end(),
                   [](const ReplayEvent &a, const ReplayEvent &b) { return a.id < b.id; });
  if (through < upTo) page.rest = std::move(cursor);
  return page;
}

void EventStore::planPiece(const RootPiece &piece, const Volume &volume, const ReplayRequest &request,
                           FSEventStreamEventId upTo, const std::set<int64_t> &broken, ReplayCursor &cursor,
                           std::vector<ReplayEvent> &rescans, std::vector<ReplayEvent> &differences) {
  const std::optional<std::string> root = volumePath(volume, piece.path);
  if (!root) return;
  const std::vector<std::string> exclusions = exclusionsIn(piece, *root, request.exclusions);
  DeviceStore &store = workerStore(volume);
  const IdRange wanted{request.since, upTo};

  // Its stored events are read a page at a time, from `since` on; a file system mounted twice
  // under the roots at the same folder gives them once.
  const bool again = std::any_of(cursor.pieces.begin(), cursor.pieces.end(), [&](const ReplayCursor::Piece &p) {
    return p.volume.identity == volume.identity && p.root == *root;
  });
  if (!again)
    cursor.pieces.push_back({volume, piece.path, *root, exclusions, request.since, store.droppedThrough(), {}});

  std::vector<IdRange> gaps = uncoveredRanges(wanted, coveredIds(store, *root, exclusions, upTo, broken));
  const bool dropped = request.since < std::min(store.droppedThrough(), upTo);
  if (gaps.empty() && !dropped) return;

  // Whatever happened since a snapshot taken before the first gap shows as a difference, at
  // the start of that gap.
  const FSEventStreamEventId firstGap = dropped ? request.since : gaps.front().after;
  const FSEventStreamEventId standIn = firstGap + 1;
  std::optional<SnapshotRow> snapshot = store.newestSnapshot(*root, firstGap);
  if (!snapshot) {
    const bool lost = dropped || store.snapshotsDroppedThrough() != 0;
    rescans.push_back({piece.path, lost ? kDropped : kRescan, standIn, 0});
    return;
  }
  const std::vector<TreeEntry> now = walkTree(piece.path, *root);
  const std::vector<TreeEntry> before = treeAsTold(store, *root, *snapshot, firstGap, now);
  // Each difference an id of its own, one after the other (a rename's halves too, as live), as
  // far as the time nobody recorded has ids; beyond, the rest share its last.
  const FSEventStreamEventId lastStandIn =
      std::max(standIn, dropped ? std::min(store.droppedThrough(), upTo) : gaps.front().upTo);
  FSEventStreamEventId next = standIn;
  for (const TreeChange &change : diffTrees(before, now)) {
    std::string path = rebase(change.path, *root, piece.path);
    // The store's own files, where its folder is in the tree, are no news.
    if (excluded(change.path, exclusions) || isStoreFile(*folder_, path)) continue;
    differences.push_back({std::move(path), change.flags, next, change.inode});
    next = std::min(next + 1, lastStandIn);
  }
}

}  // namespace fsevents
