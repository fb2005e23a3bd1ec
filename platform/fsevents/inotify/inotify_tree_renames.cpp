// The inotify back end's rename halves: a first half waits for the second that its cookie names.
// The kernel queues the two halves one after the other, but another process's records can come
// between them (more of them the busier the machine): the second half still pairs with its first
// for the item's id, and a folder keeps its watches until its time is past or a record concerns it.
#include <sys/inotify.h>

#include "inotify_tree.h"

namespace fsevents {
namespace {

// The two halves of a rename are queued by one system call; a reader that drains between them
// sees the second within microseconds, unless the renaming thread lost its processor between
// them, which on a busy machine lasts tens of milliseconds (20 ms split pairs under a loaded
// test run). Past this, the first half was a move out of the tree, reported this much later.
constexpr auto kMoveGrace = std::chrono::milliseconds(100);
// First halves waiting at once; past it the oldest is a move out (a mass move out of the tree).
constexpr size_t kMostWaiting = 256;
// Folders gone before they could be watched whose records are still to come; past it the oldest
// is taken for gone from the tree.
constexpr size_t kMostUnwatched = 256;

}  // namespace

void InotifyTree::awaitSecondHalf(NodeId parent, const std::string &name, bool isDir, uint32_t cookie) {
  if (moves_.size() >= kMostWaiting) resolveMove(0);
  moves_.push_back({parent, tree_.at(parent).serial, name, isDir, isSymlinkIn(parent, name), cookie,
                    knownInode(parent, name, isDir), false, std::nullopt});
}

std::optional<InotifyTree::PendingMove> InotifyTree::takeFirstHalf(uint32_t cookie) {
  for (auto move = moves_.begin(); move != moves_.end(); ++move) {
    if (move->cookie != cookie) continue;
    PendingMove taken = std::move(*move);
    moves_.erase(move);
    return taken;
  }
  return std::nullopt;
}

void InotifyTree::settleFirstHalves(const Record &record) {
  if (moves_.empty()) return;
  if (record.mask & IN_Q_OVERFLOW) {
    resolveAllMoves();
    return;
  }
  const bool secondHalf = record.mask & IN_MOVED_TO;
  const NodeId node = tree_.byWd(record.wd);
  for (size_t i = 0; i < moves_.size();) {
    PendingMove &move = moves_[i];
    if (move.told || (secondHalf && move.cookie == record.cookie)) {
      ++i;
    } else if (!tree_.alive(move.parent, move.parentSerial)) {
      move.told = true;  // nothing left to tell it under
    } else if (!move.isDir) {
      tellFirstHalf(move, move.isSymlink ? kFSEventStreamEventFlagItemIsSymlink : kFSEventStreamEventFlagItemIsFile,
                    move.inode);
      move.told = true;
    } else if (node != kNoNode && touches(move, node, record.name)) {
      resolveMove(i);
    } else {
      ++i;
    }
  }
}

// The record's item (`name` in the folder `node`, or the folder itself) is the moved item, lies
// inside the moved folder, or is a folder on the way to the moved item.
bool InotifyTree::touches(const PendingMove &move, NodeId node, const std::string &name) const {
  if (node == move.parent && name == move.name) return true;
  const NodeId moving = move.isDir ? tree_.child(move.parent, move.name) : kNoNode;
  if (moving != kNoNode && isAtOrBelow(node, moving)) return true;
  const NodeId item = name.empty() ? node : tree_.child(node, name);
  return item != kNoNode && isAtOrBelow(move.parent, item);
}

bool InotifyTree::isAtOrBelow(NodeId node, NodeId top) const {
  for (NodeId at = node; at != kNoNode; at = tree_.at(at).parent)
    if (at == top) return true;
  return false;
}

// A first half is given up only by a drain that began after the grace: this thread may have been
// held up past it while the second half waited unread.
void InotifyTree::drained(Clock::time_point now, bool flushing) {
  handles_.clear();
  lastWritten_.clear();
  retryAfterRecords();
  for (size_t i = 0; i < moves_.size();) {
    PendingMove &move = moves_[i];
    if (flushing || (move.drainedAt && now >= *move.drainedAt + kMoveGrace)) {
      resolveMove(i);
      continue;
    }
    if (!move.drainedAt) move.drainedAt = now;
    ++i;
  }
}

std::optional<InotifyTree::Clock::time_point> InotifyTree::movesDue() const {
  std::optional<Clock::time_point> due;
  for (const PendingMove &move : moves_)
    if (move.drainedAt && (!due || *move.drainedAt + kMoveGrace < *due)) due = *move.drainedAt + kMoveGrace;
  return due;
}

void InotifyTree::resolveMove(size_t index) {
  const PendingMove move = std::move(moves_[index]);
  moves_.erase(moves_.begin() + static_cast<std::ptrdiff_t>(index));
  if (!move.told && tree_.alive(move.parent, move.parentSerial))
    vanished(move.parent, move.name, move.isDir, move.isSymlink, kFSEventStreamEventFlagItemRenamed);
}

bool InotifyTree::arrivedByRename(NodeId folder, const std::string &name, const ItemStatus &item) {
  if (item.isDir || item.inode == 0) return false;
  for (auto move = moves_.begin(); move != moves_.end(); ++move) {
    if (move->isDir || move->inode != item.inode || !tree_.alive(move->parent, move->parentSerial) ||
        tree_.at(move->parent).device != item.device)
      continue;
    const PendingMove from = std::move(*move);
    moves_.erase(move);
    movedWithin(from, folder, name, false);
    return true;
  }
  return false;
}

void InotifyTree::lostTrack(NodeId parent, const std::string &name) {
  if (unwatched_.size() >= kMostUnwatched) {
    const Unwatched oldest = unwatched_.front();
    unwatched_.erase(unwatched_.begin());
    if (tree_.alive(oldest.parent, oldest.serial)) sink_.mustRescan(tree_.pathOf(oldest.parent));
  }
  unwatched_.push_back({parent, tree_.at(parent).serial, name});
}

bool InotifyTree::wasUnwatched(NodeId parent, const std::string &name) {
  bool found = false;
  const uint32_t serial = tree_.at(parent).serial;
  for (auto entry = unwatched_.begin(); entry != unwatched_.end();) {
    const bool same = entry->parent == parent && entry->serial == serial && entry->name == name;
    found |= same;
    entry = same || !tree_.alive(entry->parent, entry->serial) ? unwatched_.erase(entry) : entry + 1;
  }
  return found;
}

void InotifyTree::resolveAllMoves() {
  while (!moves_.empty()) resolveMove(0);
}

}  // namespace fsevents
