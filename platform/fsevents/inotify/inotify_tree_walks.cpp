// The inotify back end's listings: depth first, each folder watched before it is read, in slices
// so that the service thread drains the kernel between them.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "inotify_masks.h"
#include "inotify_tree.h"
#include "item_status.h"
#include "paths.h"

namespace fsevents {
namespace {

// Folders a walk keeps open on its way down; deeper ones are opened again by path later.
constexpr size_t kMaxOpenFolders = 64;
// Entries a walk reads before the next walk has its turn.
constexpr int kEntriesPerTurn = 256;
// A folder to list that is not where its path says (it moved, and the records saying so are on
// their way) is tried again after the next records, this many times.
constexpr int kStartAttempts = 3;

}  // namespace

InotifyTree::Walk &InotifyTree::newWalk(bool report) {
  walks_.push_back(Walk{++nextJob_, report, {}, {}, 0, {}, {}});
  return walks_.back();
}

InotifyTree::Walk &InotifyTree::reportWalk() {
  for (Walk &walk : walks_)
    if (walk.report) return walk;
  return newWalk(true);
}

InotifyTree::Walk &InotifyTree::silentWalk() {
  if (!silentJob_ || finished(silentJob_)) silentJob_ = newWalk(false).job;
  for (Walk &walk : walks_)
    if (walk.job == silentJob_) return walk;
  return newWalk(false);
}

bool InotifyTree::finished(Job job) const {
  for (const Walk &walk : walks_)
    if (walk.job == job) return false;
  return true;
}

uint64_t InotifyTree::reportedThrough() const {
  for (const Walk &walk : walks_) {
    if (!walk.report) continue;
    if (!walk.stack.empty()) return walk.listingMark - 1;
    if (!walk.starts.empty() || !walk.afterRecords.empty()) {
      uint64_t first = walk.starts.empty() ? walk.afterRecords.front().mark : walk.starts.front().mark;
      if (!walk.afterRecords.empty()) first = std::min(first, walk.afterRecords.front().mark);
      return first - 1;
    }
  }
  return reportQueued_;
}

void InotifyTree::queueListing(Walk &walk, NodeId node) {
  walk.starts.push_back({node, tree_.at(node).serial, walk.report ? ++reportQueued_ : 0, 0});
}

void InotifyTree::enter(Walk &walk, NodeId node, const std::string &path, int fd) {
  if (walk.stack.size() >= kMaxOpenFolders) {
    close(fd);
    queueListing(walk, node);
    return;
  }
  DIR *dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  // From here on its records tell of every folder made in it.
  tree_.at(node).listed = true;
  walk.stack.push_back({node, tree_.at(node).serial, dir, path});
}

void InotifyTree::openStart(Walk &walk) {
  Start start = walk.starts.front();
  walk.starts.pop_front();
  if (!tree_.alive(start.node, start.serial)) return;
  const Folder &folder = tree_.at(start.node);
  const std::string path = tree_.pathOf(start.node);
  const int fd = openFolder(path);
  struct stat status;
  if (fd >= 0 && fstat(fd, &status) == 0 && status.st_ino == folder.inode && status.st_dev == folder.device) {
    walk.listingMark = start.mark;
    enter(walk, start.node, path, fd);
    return;
  }
  if (fd >= 0) close(fd);
  // The rename that moved it is queued already: the next drain tells where it is now.
  if (++start.attempts < kStartAttempts) {
    walk.afterRecords.push_back(start);
    return;
  }
  // Not where the records say it is: what it holds cannot be listed.
  if (folder.inTree) sink_.mustRescan(path);
}

bool InotifyTree::step(Walk &walk) {
  if (walk.stack.empty()) {
    if (walk.starts.empty()) return false;
    openStart(walk);
    return true;
  }
  Frame &frame = walk.stack.back();
  if (!tree_.alive(frame.node, frame.serial)) {
    closedir(frame.dir);
    walk.stack.pop_back();
    return true;
  }
  const dirent *entry = readdir(frame.dir);
  if (entry == nullptr) {
    closedir(frame.dir);
    walk.stack.pop_back();
    return true;
  }
  if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
    visitEntry(walk, walk.stack.size() - 1, entry->d_name, entry->d_type);
  return true;
}

void InotifyTree::visitEntry(Walk &walk, size_t frameIndex, const std::string &name, unsigned char type) {
  // Copies: entering a subfolder grows the stack.
  const NodeId parent = walk.stack[frameIndex].node;
  const int dirFd = dirfd(walk.stack[frameIndex].dir);
  if (!walk.report && type != DT_DIR && type != DT_UNKNOWN) {
    if (type == DT_LNK) noteSymlink(parent, name, true);
    return;
  }
  const std::string path = join(walk.stack[frameIndex].path, name);
  if (walk.report || type == DT_UNKNOWN) {
    const ItemStatus item = statAt(dirFd, name.c_str());
    if (!item.exists) return;  // gone: its record says so
    type = item.isDir ? DT_DIR : item.isSymlink ? DT_LNK : DT_REG;
    if (walk.report) {
      walk.found.push_back({parent, tree_.at(parent).serial, path, item});
      sawFile(parent, name, item);
    }
  }
  if (type == DT_LNK) noteSymlink(parent, name, true);
  if (type == DT_DIR) visitFolder(walk, parent, dirFd, name, path);
}

void InotifyTree::visitFolder(Walk &walk, NodeId parent, int dirFd, const std::string &name, const std::string &path) {
  Want want = wantFor(path, std::nullopt);
  if (want.mask == 0) return;
  const NodeId known = tree_.child(parent, name);
  if (known != kNoNode) {
    const Folder &folder = tree_.at(known);
    // Watched as it should be, and listed already if it needs to be.
    if (folder.wd >= 0 && folder.mask == want.mask && folder.inTree == want.inTree && (!want.inTree || folder.listed))
      return;
  }
  const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Gone or replaced by a file already: its records tell.
    if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
      failed(known != kNoNode ? known : tree_.ensureChild(parent, name), path, errno, want.inTree);
    return;
  }
  struct stat status;
  fstat(fd, &status);
  want = wantFor(path, status.st_dev);
  const NodeId node = want.mask == 0 ? kNoNode : watchOpen(parent, name, path, fd, want, status);
  if (node != kNoNode && want.inTree)
    enter(walk, node, path, fd);
  else
    close(fd);
}

bool InotifyTree::busy() const { return !walks_.empty(); }

void InotifyTree::work(Clock::time_point until) {
  // Walks that wait only for the next records have nothing to do before then.
  bool listing = false;
  do {
    listing = false;
    for (auto walk = walks_.begin(); walk != walks_.end();) {
      // Records handled since the last turn may have moved the folders being listed.
      for (Frame &frame : walk->stack)
        if (tree_.alive(frame.node, frame.serial)) frame.path = tree_.pathOf(frame.node);
      bool more = true;
      for (int i = 0; i < kEntriesPerTurn && more; ++i) more = step(*walk);
      tellFound(*walk);
      listing |= more || !walk->starts.empty();
      if (more || !walk->starts.empty() || !walk->afterRecords.empty()) {
        ++walk;
        continue;
      }
      closeWalk(*walk);
      walk = walks_.erase(walk);
    }
  } while (listing && Clock::now() < until);
}

// A folder being listed may have moved on disk before the records that say so were read: what
// was found in it then is not where its path says, and would be told under a path it never had.
// Told only while the folder is where the records put it; else it is listed again once they are
// read.
void InotifyTree::tellFound(Walk &walk) {
  std::unordered_map<NodeId, bool> there;
  for (const Walk::Found &found : walk.found) {
    if (!tree_.alive(found.folder, found.serial)) continue;
    auto checked = there.find(found.folder);
    if (checked == there.end()) checked = there.emplace(found.folder, inPlace(walk, found.folder)).first;
    if (checked->second && !arrivedByRename(found.folder, baseName(found.path), found.item))
      emitItem(found.path, kFSEventStreamEventFlagItemCreated, found.item, found.item.isDir, found.item.device);
  }
  walk.found.clear();
}

bool InotifyTree::inPlace(Walk &walk, NodeId node) {
  const Folder &folder = tree_.at(node);
  const ItemStatus now = statItem(tree_.pathOf(node));
  if (now.exists && now.inode == folder.inode && now.device == folder.device) return true;
  auto isThis = [&](const Start &start) { return start.node == node && start.serial == folder.serial; };
  const bool queued = std::any_of(walk.starts.begin(), walk.starts.end(), isThis) ||
                      std::any_of(walk.afterRecords.begin(), walk.afterRecords.end(), isThis);
  if (!queued) queueListing(walk, node);
  return false;
}

void InotifyTree::closeWalk(Walk &walk) {
  for (Frame &frame : walk.stack) closedir(frame.dir);
  walk.stack.clear();
  walk.starts.clear();
  walk.afterRecords.clear();
}

void InotifyTree::retryAfterRecords() {
  for (Walk &walk : walks_) {
    walk.starts.insert(walk.starts.end(), walk.afterRecords.begin(), walk.afterRecords.end());
    walk.afterRecords.clear();
  }
}

void InotifyTree::rebuild() {
  moves_.clear();
  unwatched_.clear();
  known_.clear();
  starved_.clear();
  nextRetry_.reset();
  // Walks in progress go on, finding their folders gone; the rebuild lists every root afresh.
  removeNode(tree_.root());
  Walk &walk = silentWalk();
  for (const WatchedRoot &root : interest_.roots()) ensureChain(root.path, walk);
}

}  // namespace fsevents
