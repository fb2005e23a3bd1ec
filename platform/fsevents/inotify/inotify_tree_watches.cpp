// The inotify back end's watches: which folders want one, adding and dropping them as roots come
// and go, and the folders the kernel refused.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "inotify_masks.h"
#include "inotify_tree.h"
#include "item_status.h"
#include "log_line.h"
#include "paths.h"

namespace fsevents {
namespace {

// Watches that other processes of the user free are not announced: folders the limit kept
// unwatched are tried again this often, and whenever this process frees a watch.
constexpr auto kStarvedRetry = std::chrono::seconds(2);

}  // namespace

InotifyTree::~InotifyTree() {
  for (Walk &walk : walks_) closeWalk(walk);
}

InotifyTree::Want InotifyTree::wantFor(const std::string &folder, std::optional<dev_t> device) const {
  if (interest_.inTree(folder, device)) return {kTreeMask, true};
  if (interest_.isParentOfRoot(folder)) return {kParentOfRootMask, false};
  if (interest_.isAboveRoot(folder)) return {kAboveRootMask, false};
  return {0, false};
}

NodeId InotifyTree::watchOpen(NodeId parent, const std::string &name, const std::string &path, int fd, const Want &want,
                              const struct stat &status) {
  NodeId node = parent == kNoNode ? tree_.root() : tree_.child(parent, name);
  // Another folder under a known name: what was known below it was the old one's.
  if (node != kNoNode && node != tree_.root() && tree_.at(node).wd >= 0 && tree_.at(node).inode != status.st_ino) {
    removeNode(node);
    node = kNoNode;
  }
  const int wd = kernel_.addWatch(path, fd, want.mask | kWatchOptions);
  if (wd < 0) {
    failed(node != kNoNode ? node : tree_.ensureChild(parent, name), path, -wd, want.inTree);
    return kNoNode;
  }
  const NodeId known = tree_.byWd(wd);
  if (known != kNoNode && known != node) {
    // The same folder under another name: a rename whose records are on their way, or a second
    // mount of it. It stays where the records put it, with the watch it had.
    kernel_.addWatch(tree_.pathOf(known), fd, tree_.at(known).mask | kWatchOptions);
    return kNoNode;
  }
  if (node == kNoNode) node = tree_.ensureChild(parent, name);
  Folder &folder = tree_.at(node);
  tree_.setWd(node, wd);
  folder.mask = want.mask;
  folder.inTree = want.inTree;
  folder.error = 0;
  folder.device = status.st_dev;
  folder.inode = status.st_ino;
  return node;
}

NodeId InotifyTree::watchPath(NodeId parent, const std::string &name, const std::string &path, bool inTreeHint,
                              int *openedFd) {
  const int fd = openFolder(path);
  if (fd < 0) {
    // Gone already (its removal is on its way) or a file: nothing to watch. Anything else is a
    // folder that is there and cannot be watched.
    if (fd != -ENOENT && fd != -ENOTDIR && fd != -ELOOP)
      failed(parent == kNoNode ? tree_.root() : tree_.ensureChild(parent, name), path, -fd, inTreeHint);
    return kNoNode;
  }
  struct stat status;
  fstat(fd, &status);
  const Want want = wantFor(path, status.st_dev);
  const NodeId node = want.mask == 0 ? kNoNode : watchOpen(parent, name, path, fd, want, status);
  if (node != kNoNode && openedFd != nullptr)
    *openedFd = fd;
  else
    close(fd);
  return node;
}

void InotifyTree::failed(NodeId node, const std::string &path, int error, bool inTree) {
  Folder &folder = tree_.at(node);
  tree_.clearWd(node);
  folder.inTree = inTree;
  // Tried again and refused alike: it was reported the first time.
  if (folder.error == error) return;
  folder.error = error;
  if (error == ENOSPC) {
    if (!warnedWatchLimit_) {
      warnedWatchLimit_ = true;
      logLine(
          "cannot watch \"%s\": the inotify watch limit is reached; raise fs.inotify.max_user_watches "
          "(for example: sysctl fs.inotify.max_user_watches=524288)",
          path.c_str());
    }
    if (inTree) {
      starved_.emplace_back(node, folder.serial);
      if (folder.parent != kNoNode) tree_.at(folder.parent).starvedChild = true;
      if (!nextRetry_) nextRetry_ = Clock::now() + kStarvedRetry;
    }
  }
  if (inTree) sink_.mustRescan(path);
}

void InotifyTree::unwatch(NodeId node) {
  const int wd = tree_.at(node).wd;
  if (wd < 0) return;
  // Forgotten first: the kernel's last records for it, and its IN_IGNORED, are then stale.
  tree_.clearWd(node);
  kernel_.removeWatch(wd);
  freedWatches_ = true;
}

void InotifyTree::removeNode(NodeId node) {
  if (node == tree_.root()) {
    unwatch(node);
    for (NodeId child : std::vector<NodeId>(tree_.at(node).children)) removeNode(child);
    tree_.at(node).mask = 0;
    tree_.at(node).inTree = false;
    tree_.at(node).listed = false;
    return;
  }
  tree_.remove(node, [this](NodeId gone) { unwatch(gone); });
}

void InotifyTree::remask(NodeId node, Walk &walk) {
  Folder &folder = tree_.at(node);
  const std::string path = tree_.pathOf(node);
  const Want want = wantFor(path, folder.device);
  if (want.mask == 0) {
    removeNode(node);
    return;
  }
  const bool enteredTree = want.inTree && !folder.inTree;
  if (want.mask != folder.mask || want.inTree != folder.inTree) {
    if (folder.wd < 0) {
      folder.mask = want.mask;
      folder.inTree = want.inTree;
    } else {
      const int fd = openFolder(path);
      struct stat status;
      if (fd >= 0 && fstat(fd, &status) == 0 && status.st_ino == folder.inode)
        watchOpen(folder.parent, folder.name, path, fd, want, status);
      if (fd >= 0) close(fd);
    }
  }
  // Now inside a root: what it holds was never listed for it.
  if (enteredTree && tree_.at(node).wd >= 0) {
    tree_.at(node).listed = false;
    queueListing(walk, node);
  }
}

void InotifyTree::remaskSubtree(NodeId top, Walk &walk) {
  // Parents first: a folder that goes takes everything below it along.
  std::vector<std::pair<NodeId, uint32_t>> nodes;
  for (NodeId node : tree_.subtree(top)) nodes.emplace_back(node, tree_.at(node).serial);
  for (const auto &node : nodes)
    if (tree_.alive(node.first, node.second)) remask(node.first, walk);
}

void InotifyTree::ensureChain(const std::string &root, Walk &walk) {
  NodeId at = tree_.root();
  const Want top = wantFor("/", std::nullopt);
  Folder &slash = tree_.at(at);
  if (slash.wd < 0 || slash.mask != top.mask || slash.inTree != top.inTree || (top.inTree && !slash.listed)) {
    int fd = -1;
    if (watchPath(kNoNode, "", "/", top.inTree, &fd) == kNoNode) return;
    if (tree_.at(at).inTree)
      enter(walk, at, "/", fd);
    else
      close(fd);
  }
  for (PathSteps step(root); step.next();) {
    const std::string name = step.name();
    const std::string path = step.upTo();
    NodeId next = tree_.child(at, name);
    if (next != kNoNode) {
      const Folder &folder = tree_.at(next);
      const Want want = wantFor(path, folder.device);
      if (folder.wd >= 0 && folder.mask == want.mask && folder.inTree == want.inTree &&
          (!want.inTree || folder.listed)) {
        at = next;
        continue;
      }
    }
    int fd = -1;
    next = watchPath(at, name, path, interest_.inTree(path), &fd);
    if (next == kNoNode) {
      // Not there (yet), or the watch limit: nothing below can be watched. Refused otherwise, the
      // folders below may still be (only a move of this one would go unseen).
      next = tree_.child(at, name);
      if (next == kNoNode || tree_.at(next).error == 0 || tree_.at(next).error == ENOSPC) return;
      at = next;
      continue;
    }
    if (tree_.at(next).inTree)
      enter(walk, next, path, fd);
    else
      close(fd);
    at = next;
  }
}

InotifyTree::Job InotifyTree::addRoot(const WatchedRoot &root) {
  interest_.add(root);
  Walk &walk = newWalk(false);
  const Job job = walk.job;
  ensureChain(root.path, walk);
  // Folders other roots exclude are in the tree now, unless this root excludes them too.
  for (const WatchedRoot &other : interest_.roots())
    for (const std::string &excluded : other.exclusions)
      if (isStrictlyUnder(excluded, root.path) && interest_.inTree(excluded)) reach(walk, excluded);
  return job;
}

void InotifyTree::reach(Walk &walk, const std::string &folder) {
  const NodeId parent = tree_.find(parentOf(folder));
  if (parent == kNoNode || !tree_.at(parent).inTree) return;
  const NodeId node = tree_.child(parent, baseName(folder));
  if (node != kNoNode) {
    remaskSubtree(node, walk);
    return;
  }
  int fd = -1;
  const NodeId watched = watchPath(parent, baseName(folder), folder, true, &fd);
  if (watched != kNoNode) enter(walk, watched, folder, fd);
}

void InotifyTree::removeRoot(const WatchedRoot &root) {
  interest_.remove(root);
  forgetUnneeded(root.path);
}

void InotifyTree::forgetUnneeded(const std::string &path) {
  // The folders known on the way to `path`, and its own subtree when it is known.
  std::vector<std::pair<NodeId, uint32_t>> chain{{tree_.root(), tree_.at(tree_.root()).serial}};
  bool known = true;
  for (PathSteps step(path); known && step.next();) {
    const NodeId next = tree_.child(chain.back().first, step.name());
    known = next != kNoNode;
    if (known) chain.emplace_back(next, tree_.at(next).serial);
  }
  Walk &walk = silentWalk();
  if (known) remaskSubtree(chain.back().first, walk);
  for (auto up = chain.rbegin(); up != chain.rend(); ++up)
    if (tree_.alive(up->first, up->second)) remask(up->first, walk);
}

InotifyTree::Job InotifyTree::replaceRoot(const WatchedRoot &old, const WatchedRoot &now) {
  interest_.remove(old);
  interest_.add(now);
  Walk &walk = newWalk(false);
  const Job job = walk.job;
  for (const std::string &excluded : now.exclusions) {
    const NodeId node = tree_.find(excluded);
    if (node != kNoNode) remaskSubtree(node, walk);
  }
  for (const std::string &excluded : old.exclusions)
    if (interest_.inTree(excluded)) reach(walk, excluded);
  return job;
}

InotifyTree::Job InotifyTree::remount(const std::string &point) {
  Walk &walk = newWalk(false);
  const Job job = walk.job;
  const NodeId node = tree_.find(point);
  if (node != kNoNode) removeNode(node);
  if (interest_.inTree(point)) {
    reach(walk, point);
  } else if (interest_.isAboveRoot(point)) {
    for (const WatchedRoot &root : interest_.roots())
      if (isStrictlyUnder(root.path, point)) ensureChain(root.path, walk);
  }
  return job;
}

InotifyTree::Refusal InotifyTree::refusalAt(const std::string &root) const {
  Refusal refusal{0, false};
  NodeId node = tree_.root();
  size_t start = 1;
  for (;;) {
    const bool aboveRoot = start < root.size();
    const int error = tree_.at(node).error;
    if (error == ENOSPC) return {ENOSPC, aboveRoot};
    if (refusal.error == 0 && error != 0) refusal = {error, aboveRoot};
    if (!aboveRoot) break;
    size_t slash = root.find('/', start);
    if (slash == std::string::npos) slash = root.size();
    node = tree_.child(node, root.substr(start, slash - start));
    if (node == kNoNode) break;
    start = slash + 1;
  }
  return refusal;
}

void InotifyTree::watchAppeared(NodeId parent, const std::string &name, const std::string &path) {
  const Want want = wantFor(path, std::nullopt);
  if (want.mask == 0) return;
  const NodeId node = watchPath(parent, name, path, want.inTree, nullptr);
  if (node == kNoNode) {
    // Renamed or removed before it could be watched: the records to come say which.
    if (want.inTree && tree_.child(parent, name) == kNoNode && !statItem(path).exists) lostTrack(parent, name);
    return;
  }
  if (tree_.at(node).inTree) {
    queueListing(reportWalk(), node);
  } else {
    // A folder on the way to roots: the chain goes on below it.
    Walk &walk = silentWalk();
    for (const WatchedRoot &root : interest_.roots())
      if (isStrictlyUnder(root.path, path)) ensureChain(root.path, walk);
  }
}

void InotifyTree::watchDropped(NodeId node) {
  // The kernel dropped a watch we did not remove: if its folder is still there, watch it again
  // and report what it holds, or whatever happens in it from now on would be lost unseen.
  tree_.clearWd(node);
  if (node == tree_.root()) {
    rebuild();
    return;
  }
  const NodeId parent = tree_.at(node).parent;
  const std::string name = tree_.at(node).name;
  removeNode(node);
  watchAppeared(parent, name, join(tree_.pathOf(parent), name));
}

void InotifyTree::retryStarvedIn(NodeId parent) {
  tree_.at(parent).starvedChild = false;
  for (const auto &starved : std::vector<std::pair<NodeId, uint32_t>>(starved_))
    if (tree_.alive(starved.first, starved.second) && tree_.at(starved.first).parent == parent) retry(starved);
}

void InotifyTree::retryStarved(Clock::time_point now) {
  freedWatches_ = false;
  nextRetry_ = now + kStarvedRetry;
  for (const auto &starved : std::vector<std::pair<NodeId, uint32_t>>(starved_)) {
    if (!tree_.alive(starved.first, starved.second)) continue;
    if (!retry(starved)) break;  // the limit holds still: the others would fail alike
  }
  starved_.erase(std::remove_if(starved_.begin(), starved_.end(),
                                [this](const std::pair<NodeId, uint32_t> &s) {
                                  return !tree_.alive(s.first, s.second) || tree_.at(s.first).error != ENOSPC;
                                }),
                 starved_.end());
  if (starved_.empty()) nextRetry_.reset();
}

bool InotifyTree::retry(const std::pair<NodeId, uint32_t> &starved) {
  const NodeId node = starved.first;
  const std::string path = tree_.pathOf(node);
  const NodeId parent = tree_.at(node).parent;
  const std::string name = tree_.at(node).name;
  int fd = -1;
  const NodeId watched = watchPath(parent, name, path, true, &fd);
  if (watched == kNoNode) return tree_.alive(node, starved.second) && tree_.at(node).error != ENOSPC;
  enter(silentWalk(), watched, path, fd);
  // Whatever changed in it while it was unwatched is unknown.
  sink_.mustRescan(path);
  return true;
}

}  // namespace fsevents
