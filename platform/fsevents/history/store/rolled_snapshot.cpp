#include "rolled_snapshot.h"

#include <CoreFoundation/CoreFoundation.h>

#include <unordered_map>

#include "paths.h"

namespace fsevents {
namespace {

constexpr FSEventStreamEventFlags kMade = kFSEventStreamEventFlagItemCreated;
constexpr FSEventStreamEventFlags kGone = kFSEventStreamEventFlagItemRemoved;
constexpr FSEventStreamEventFlags kMoved = kFSEventStreamEventFlagItemRenamed;
constexpr FSEventStreamEventFlags kChanged =
    kFSEventStreamEventFlagItemModified | kFSEventStreamEventFlagItemInodeMetaMod |
    kFSEventStreamEventFlagItemXattrMod | kFSEventStreamEventFlagItemChangeOwner |
    kFSEventStreamEventFlagItemFinderInfoMod;

ItemType typeOf(FSEventStreamEventFlags flags) {
  if (flags & kFSEventStreamEventFlagItemIsDir) return ItemType::kFolder;
  if (flags & kFSEventStreamEventFlagItemIsSymlink) return ItemType::kSymlink;
  return ItemType::kFile;
}

int64_t nanosecondsSince1970(CFAbsoluteTime time) {
  return static_cast<int64_t>((time + kCFAbsoluteTimeIntervalSince1970) * 1e9);
}

// Whether `now` may be what `then` became, last seen at `seen`: the same type, the same inode
// where both are known, and the same birth, or where `then`'s is not known, born no later than
// then (an inode number is given again only to an item made after).
bool mayBe(const TreeEntry &then, CFAbsoluteTime seen, const TreeEntry &now) {
  if (then.type != now.type || (then.inode != 0 && then.inode != now.inode)) return false;
  if (then.bornNs != 0 && now.bornNs != 0) return then.bornNs == now.bornNs;
  return now.bornNs <= nanosecondsSince1970(seen);
}

// `now`'s identity and metadata, with what changed after `touchedAt` left different, so that a
// comparison with `now` tells it (the clock of a file's times never runs ahead of the one that
// stamped the recorded change).
TreeEntry asLastTold(const std::string &path, const TreeEntry &now, CFAbsoluteTime touchedAt) {
  TreeEntry told = now;
  told.path = path;
  const int64_t at = nanosecondsSince1970(touchedAt);
  if (now.modifiedNs > at)
    told.modifiedNs = now.modifiedNs - 1;
  else if (now.changedNs > at)
    told.changedNs = now.changedNs - 1;
  return told;
}

// The item as it is now: at its path, or where it moved since (found by its inode).
const TreeEntry *sameNow(const TreeEntry &then, CFAbsoluteTime seen, const TreeEntry *atItsPath,
                         const std::unordered_map<uint64_t, const TreeEntry *> &byInode) {
  if (atItsPath && mayBe(then, seen, *atItsPath)) return atItsPath;
  if (then.inode == 0) return nullptr;
  auto moved = byInode.find(then.inode);
  return moved != byInode.end() && mayBe(then, seen, *moved->second) ? moved->second : nullptr;
}

}  // namespace

RolledSnapshot::RolledSnapshot(const std::vector<TreeEntry> &snapshot) {
  for (const TreeEntry &entry : snapshot) items_[entry.path] = {entry, std::nullopt, false};
}

void RolledSnapshot::apply(const StoredEvent &event) {
  const FSEventStreamEventFlags flags = event.flags;
  if (flags & kMoved)
    rename(event);
  else if ((flags & kGone) && !(flags & kMade))
    takeOut(event.path);
  else if (flags & kMade)
    items_[event.path] = {{event.path, typeOf(flags), event.inode, 0, 0, 0, 0}, event.time, false};
  else if (flags & kChanged)
    touch(event);
  // Where the item came and went, the flags do not say which came last: it is there now or not.
  if (!!(flags & kMade) + !!(flags & kGone) + !!(flags & kMoved) > 1) {
    Item &item = items_[event.path];
    if (!item.touchedAt) item.entry = {event.path, typeOf(flags), event.inode, 0, 0, 0, 0};
    item.touchedAt = event.time;
    item.thereIfStill = true;
  }
}

// The two halves of a rename come one after the other (ids in a row); a half without the other
// is an item that came from outside the tree, or left it.
void RolledSnapshot::rename(const StoredEvent &event) {
  const bool secondHalf = leaving_ && event.id == leaving_->id + 1;
  auto here = items_.find(event.path);
  const bool leaves = here != items_.end() &&
                      (event.inode == 0 || here->second.entry.inode == 0 || here->second.entry.inode == event.inode);
  if (secondHalf || !leaves) {
    arrive(event);
    return;
  }
  leaving_ = Leaving{event.id, event.path, event.inode, takeOut(event.path)};
}

void RolledSnapshot::arrive(const StoredEvent &event) {
  takeOut(event.path);
  const bool fromLeaving = leaving_ && (event.inode == 0 || leaving_->inode == 0 || leaving_->inode == event.inode);
  if (fromLeaving) {
    for (auto &moved : leaving_->items) {
      Item item = std::move(moved.second);
      item.entry.path = rebase(moved.first, leaving_->from, event.path);
      items_[item.entry.path] = std::move(item);
    }
    leaving_.reset();
  }
  Item &item = items_[event.path];
  if (!fromLeaving) item.entry = {event.path, typeOf(event.flags), event.inode, 0, 0, 0, 0};
  // A rename changes the item's change time.
  item.touchedAt = event.time;
}

void RolledSnapshot::touch(const StoredEvent &event) {
  auto found = items_.find(event.path);
  if (found != items_.end()) found->second.touchedAt = event.time;
}

RolledSnapshot::Items RolledSnapshot::takeOut(const std::string &path) {
  Items taken;
  auto at = items_.find(path);
  if (at != items_.end()) taken.insert(items_.extract(at));
  // Below the folder: the paths from "path/" up to, not including, "path0" ('0' follows '/').
  const auto first = items_.lower_bound(path + '/'), last = items_.lower_bound(path + '0');
  for (auto below = first; below != last;) taken.insert(items_.extract(below++));
  return taken;
}

std::vector<TreeEntry> RolledSnapshot::settle(const std::vector<TreeEntry> &now) && {
  std::unordered_map<std::string, const TreeEntry *> nowAt;
  std::unordered_map<uint64_t, const TreeEntry *> nowByInode;
  for (const TreeEntry &entry : now) {
    nowAt.emplace(entry.path, &entry);
    nowByInode.emplace(entry.inode, &entry);
  }
  std::vector<TreeEntry> tree;
  tree.reserve(items_.size());
  for (auto &pair : items_) {
    Item &item = pair.second;
    auto at = nowAt.find(pair.first);
    const TreeEntry *current = at != nowAt.end() ? at->second : nullptr;
    if (item.thereIfStill && !current) continue;
    if (item.touchedAt) {
      if (const TreeEntry *same = sameNow(item.entry, *item.touchedAt, current, nowByInode))
        item.entry = asLastTold(pair.first, *same, *item.touchedAt);
    }
    tree.push_back(std::move(item.entry));
  }
  return tree;
}

}  // namespace fsevents
