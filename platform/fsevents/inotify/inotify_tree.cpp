// The inotify back end's records: each turned into item changes against the tree as the records
// before it left it.
#include <sys/inotify.h>

#include "inotify_masks.h"
#include "inotify_tree.h"
#include "item_status.h"
#include "paths.h"

namespace fsevents {

void InotifyTree::process(const Record &record) {
  if (!(record.mask & (IN_MODIFY | IN_CREATE))) lastWritten_.clear();
  settleFirstHalves(record);
  handle(record);
}

void InotifyTree::lose(FSEventStreamEventFlags dropFlag) {
  sink_.lost(dropFlag);
  rebuild();
}

void InotifyTree::handle(const Record &record) {
  if (record.mask & IN_Q_OVERFLOW) {
    lose(kFSEventStreamEventFlagKernelDropped);
    return;
  }
  const NodeId node = tree_.byWd(record.wd);
  if (node == kNoNode) return;  // a watch already removed: its last records are stale
  if (record.mask & IN_IGNORED) {
    watchDropped(node);
    return;
  }
  if (tree_.at(node).starvedChild) retryStarvedIn(node);
  if (record.name.empty()) {
    handleSelf(node, record.mask);
    return;
  }
  // Above the roots only the entries on the way to a root count.
  if (!tree_.at(node).inTree && !interest_.leadsToRoot(tree_.pathOf(node, record.name))) return;
  const bool isDir = record.mask & IN_ISDIR;
  if (record.mask & IN_MOVED_FROM) {
    awaitSecondHalf(node, record.name, isDir, record.cookie);
  } else if (record.mask & IN_MOVED_TO) {
    if (std::optional<PendingMove> from = takeFirstHalf(record.cookie))
      movedWithin(*from, node, record.name, isDir);
    else
      appeared(node, record.name, isDir, kFSEventStreamEventFlagItemRenamed);
  } else if (record.mask & IN_CREATE) {
    appeared(node, record.name, isDir, kFSEventStreamEventFlagItemCreated);
  } else if (record.mask & IN_DELETE) {
    vanished(node, record.name, isDir, isSymlinkIn(node, record.name), kFSEventStreamEventFlagItemRemoved);
  } else {
    FSEventStreamEventFlags how = 0;
    if (record.mask & IN_MODIFY) how |= kFSEventStreamEventFlagItemModified;
    if (record.mask & IN_ATTRIB) how |= kFSEventStreamEventFlagItemInodeMetaMod;
    if (how == kFSEventStreamEventFlagItemModified && !fileIdsWanted_)
      emitModified(node, record.name);
    else if (how != 0)
      emitPresent(node, record.name, how, isDir);
  }
}

// Records about a watched folder itself. The parent's watch reports the same things with a
// name, so these count only where the parent's watch does not.
void InotifyTree::handleSelf(NodeId node, uint32_t mask) {
  const Folder &folder = tree_.at(node);
  const uint32_t serial = folder.serial;
  // A parent on another file system sees only the folder mounted over.
  const bool parentSees =
      folder.parent != kNoNode && tree_.at(folder.parent).wd >= 0 && tree_.at(folder.parent).device == folder.device;
  const uint32_t parentMask = parentSees ? tree_.at(folder.parent).mask : 0;
  const std::string path = tree_.pathOf(node);
  if ((mask & IN_ATTRIB) && !(parentMask & IN_ATTRIB))
    emitItem(path, kFSEventStreamEventFlagItemInodeMetaMod, statItem(path), true, folder.device);
  if (mask & (IN_DELETE_SELF | IN_MOVE_SELF) && !(parentMask & IN_DELETE) && node != tree_.root()) {
    const FSEventStreamEventFlags how =
        mask & IN_DELETE_SELF ? kFSEventStreamEventFlagItemRemoved : kFSEventStreamEventFlagItemRenamed;
    vanished(folder.parent, folder.name, true, false, how);
  }
  // Removed: the kernel drops the watch itself, and the IN_IGNORED that follows is no loss (the
  // parent's record tells of the removal).
  if ((mask & IN_DELETE_SELF) && tree_.alive(node, serial)) {
    tree_.clearWd(node);
    freedWatches_ = true;
  }
}

void InotifyTree::appeared(NodeId parent, const std::string &name, bool isDir, FSEventStreamEventFlags how) {
  const std::string path = tree_.pathOf(parent, name);
  if (interest_.leadsToRoot(path)) sink_.rootChanged(path);
  // Moved in: a listing that ran ahead may know the item arriving already, by its inode.
  if (how & kFSEventStreamEventFlagItemRenamed)
    emitReplaced(parent, name, isDir, handles_.statIn(tree_, parent, name).inode);
  const ItemStatus status = emitPresent(parent, name, how, isDir);
  // Made empty: the writes that follow are writes, not a truncation.
  lastWritten_ = (how & kFSEventStreamEventFlagItemCreated) && !isDir ? path : std::string();
  noteSymlink(parent, name, status.isSymlink);
  if (isDir && tree_.child(parent, name) == kNoNode) watchAppeared(parent, name, path);
}

void InotifyTree::vanished(NodeId parent, const std::string &name, bool isDir, bool isSymlink,
                           FSEventStreamEventFlags how) {
  const std::string path = tree_.pathOf(parent, name);
  if (interest_.leadsToRoot(path)) sink_.rootChanged(path);
  const NodeId node = isDir ? tree_.child(parent, name) : kNoNode;
  const FSEventStreamEventFlags type = isDir       ? kFSEventStreamEventFlagItemIsDir
                                       : isSymlink ? kFSEventStreamEventFlagItemIsSymlink
                                                   : kFSEventStreamEventFlagItemIsFile;
  emitGone(path, how, type, knownInode(parent, name, isDir),
           node != kNoNode ? tree_.at(node).device : tree_.at(parent).device);
  noteSymlink(parent, name, false);
  known_.gone(parent, tree_.at(parent).serial, name);
  // Never watched: what was made in it while it was here is known to nobody.
  if (isDir && wasUnwatched(parent, name)) sink_.mustRescan(tree_.pathOf(parent));
  // A folder moved out still exists elsewhere: its watches must go, or it would report there.
  if (node != kNoNode) removeNode(node);
}

void InotifyTree::movedWithin(const PendingMove &from, NodeId toParent, const std::string &toName, bool isDir) {
  if (!from.told && !tree_.alive(from.parent, from.parentSerial)) {
    appeared(toParent, toName, isDir, kFSEventStreamEventFlagItemRenamed);
    return;
  }
  const std::string toPath = tree_.pathOf(toParent, toName);
  const ItemStatus now = handles_.statIn(tree_, toParent, toName);
  const NodeId moving = isDir && !from.told ? tree_.child(from.parent, from.name) : kNoNode;
  const FSEventStreamEventFlags type = isDir            ? kFSEventStreamEventFlagItemIsDir
                                       : from.isSymlink ? kFSEventStreamEventFlagItemIsSymlink
                                                        : kFSEventStreamEventFlagItemIsFile;
  // Both halves name the same item: the new half's inode is the old half's too, and an item gone
  // from there already keeps the inode it had when last seen.
  const uint64_t inode = now.exists ? now.inode : moving != kNoNode ? tree_.at(moving).inode : from.inode;
  if (!from.told) tellFirstHalf(from, type, inode);
  // Never watched there, and still in the tree: watched where it went, below.
  if (isDir) wasUnwatched(from.parent, from.name);
  if (interest_.leadsToRoot(toPath)) sink_.rootChanged(toPath);
  emitReplaced(toParent, toName, isDir, inode);
  // Moved on already (a folder above it renamed next): the new half keeps the item's id.
  if (now.exists)
    emitItem(toPath, kFSEventStreamEventFlagItemRenamed, now, isDir, tree_.at(toParent).device);
  else
    emitGone(toPath, kFSEventStreamEventFlagItemRenamed, type, inode, tree_.at(toParent).device);
  noteSymlink(toParent, toName, now.exists ? now.isSymlink : from.isSymlink);
  if (!isDir) {
    if (inode != 0) known_.place(toParent, tree_.at(toParent).serial, toName, inode);
    return;
  }
  const NodeId replaced = tree_.child(toParent, toName);
  if (moving == kNoNode) {
    // Never watched there (excluded, or outside every root), or already found here by a listing
    // that ran ahead of these records.
    if (replaced == kNoNode) watchAppeared(toParent, toName, toPath);
    return;
  }
  if (replaced != kNoNode) removeNode(replaced);
  tree_.move(moving, toParent, toName);
  // The new place may want other watches: pruned by an exclusion, or now inside a root.
  remaskSubtree(moving, reportWalk());
}

void InotifyTree::tellFirstHalf(const PendingMove &from, FSEventStreamEventFlags type, uint64_t inode) {
  const std::string fromPath = tree_.pathOf(from.parent, from.name);
  if (interest_.leadsToRoot(fromPath)) sink_.rootChanged(fromPath);
  emitGone(fromPath, kFSEventStreamEventFlagItemRenamed, type, inode, tree_.at(from.parent).device);
  known_.gone(from.parent, from.parentSerial, from.name);
  noteSymlink(from.parent, from.name, false);
}

// A folder the tree holds there, or a file seen there since watching began; the kernel's records
// say nothing of either.
void InotifyTree::emitReplaced(NodeId parent, const std::string &name, bool isDir, uint64_t arriving) {
  const std::string path = tree_.pathOf(parent, name);
  const dev_t device = tree_.at(parent).device;
  if (isDir) {
    const NodeId replaced = tree_.child(parent, name);
    if (replaced != kNoNode && tree_.at(replaced).inode != arriving)
      emitGone(path, kFSEventStreamEventFlagItemRenamed, kFSEventStreamEventFlagItemIsDir, tree_.at(replaced).inode,
               device);
    return;
  }
  const std::optional<uint64_t> inode = known_.find(parent, tree_.at(parent).serial, name);
  // Found there by a listing that ran ahead of these records: it is the item arriving.
  if (inode && *inode == arriving) return;
  const bool link = isSymlinkIn(parent, name);
  if (inode || link)
    emitGone(path, kFSEventStreamEventFlagItemRenamed,
             link ? kFSEventStreamEventFlagItemIsSymlink : kFSEventStreamEventFlagItemIsFile, inode.value_or(0),
             device);
}

void InotifyTree::sawFile(NodeId parent, const std::string &name, const ItemStatus &status) {
  if (status.exists && !status.isDir) known_.saw(parent, tree_.at(parent).serial, name, status.inode);
}

void InotifyTree::tick(Clock::time_point now) {
  if (!starved_.empty() && (freedWatches_ || (nextRetry_ && now >= *nextRetry_))) retryStarved(now);
}

std::optional<InotifyTree::Clock::time_point> InotifyTree::deadline() const {
  std::optional<Clock::time_point> due = movesDue();
  if (!starved_.empty() && nextRetry_ && (!due || *nextRetry_ < *due)) due = nextRetry_;
  return due;
}

uint64_t InotifyTree::knownInode(NodeId parent, const std::string &name, bool isDir) const {
  if (isDir) {
    const NodeId node = tree_.child(parent, name);
    return node != kNoNode ? tree_.at(node).inode : 0;
  }
  return known_.find(parent, tree_.at(parent).serial, name).value_or(0);
}

bool InotifyTree::isSymlinkIn(NodeId parent, const std::string &name) const {
  const auto &links = tree_.at(parent).symlinks;
  return links && links->count(name);
}

void InotifyTree::noteSymlink(NodeId parent, const std::string &name, bool isSymlink) {
  auto &links = tree_.at(parent).symlinks;
  if (isSymlink) {
    if (!links) links = std::make_unique<std::set<std::string>>();
    links->insert(name);
  } else if (links) {
    links->erase(name);
    if (links->empty()) links.reset();
  }
}

// Only a file's contents are written: it is a file. Whether the write was a truncation is
// asked of the file once for a run of writes to it, and not at all right after its making (the
// most frequent change costs one system call per run, not one per write).
void InotifyTree::emitModified(NodeId parent, const std::string &name) {
  const std::string path = tree_.pathOf(parent, name);
  if (!tree_.at(parent).inTree && !interest_.isAtOrUnderRoot(path)) return;
  FSEventStreamEventFlags how = kFSEventStreamEventFlagItemModified;
  if (path != lastWritten_) {
    const ItemStatus status = handles_.statIn(tree_, parent, name);
    how = status.meaning(how);
    sawFile(parent, name, status);
  }
  lastWritten_ = path;
  sink_.changed({path, how | kFSEventStreamEventFlagItemIsFile, 0, tree_.at(parent).device});
}

ItemStatus InotifyTree::emitPresent(NodeId parent, const std::string &name, FSEventStreamEventFlags how, bool isDir) {
  const std::string path = tree_.pathOf(parent, name);
  // Everything in a folder inside a root is seen by some stream.
  if (!tree_.at(parent).inTree && !interest_.isAtOrUnderRoot(path)) return {};
  ItemStatus status = handles_.statIn(tree_, parent, name);
  report(path, how, status, isDir, tree_.at(parent).device);
  if (!(how & kFSEventStreamEventFlagItemRemoved)) sawFile(parent, name, status);
  return status;
}

void InotifyTree::emitItem(const std::string &path, FSEventStreamEventFlags how, const ItemStatus &status, bool isDir,
                           dev_t device) {
  if (interest_.isAtOrUnderRoot(path)) report(path, how, status, isDir, device);
}

void InotifyTree::report(const std::string &path, FSEventStreamEventFlags how, const ItemStatus &status, bool isDir,
                         dev_t device) {
  if (status.exists)
    sink_.changed({path, status.meaning(how) | status.typeFlags(), status.inode, status.device});
  else
    sink_.changed(
        {path, how | (isDir ? kFSEventStreamEventFlagItemIsDir : kFSEventStreamEventFlagItemIsFile), 0, device});
}

void InotifyTree::emitGone(const std::string &path, FSEventStreamEventFlags how, FSEventStreamEventFlags type,
                           uint64_t inode, dev_t device) {
  if (!interest_.isAtOrUnderRoot(path)) return;
  sink_.changed({path, how | type, inode, device});
}

}  // namespace fsevents
