#include "watcher.h"

#include <dirent.h>
#include <sys/inotify.h>

#include <cerrno>
#include <cstring>

#include "log_line.h"
#include "paths.h"

namespace fsevents {
namespace {

constexpr uint32_t kAboveRootMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kTreeMask = kAboveRootMask | IN_MODIFY | IN_ATTRIB;
// A folder swapped for a symbolic link between listing and watching is not followed.
constexpr uint32_t kWatchOptions = IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// The two halves of a rename are queued by one system call; a reader that drains between them
// sees the second within microseconds. Past this, the first half was a move out of the tree.
constexpr auto kMoveGrace = std::chrono::milliseconds(20);

FSEventStreamEventFlags typeFlags(const struct stat &status) {
  if (S_ISDIR(status.st_mode)) return kFSEventStreamEventFlagItemIsDir;
  if (S_ISLNK(status.st_mode)) return kFSEventStreamEventFlagItemIsSymlink;
  return kFSEventStreamEventFlagItemIsFile | (status.st_nlink > 1 ? kFSEventStreamEventFlagItemIsHardlink : 0);
}

bool isDirectory(const std::string &path, struct stat &status) {
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

void Watcher::watch(const Interest &interest) {
  interest_ = interest;
  std::vector<std::string> watched;
  for (const auto &folder : folders_) watched.push_back(folder.first);
  for (const std::string &folder : watched) {
    auto found = folders_.find(folder);
    if (found == folders_.end()) continue;
    uint32_t mask = maskFor(folder, found->second.device);
    if (mask == 0)
      unwatch(folder);
    else if (mask != found->second.mask)
      rewatch(folder, mask);
  }
  if (!interest_.roots().empty()) watchFrom("/", false);
}

int Watcher::errorAt(const std::string &folder) const {
  auto found = errors_.find(folder);
  return found == errors_.end() ? 0 : found->second;
}

uint32_t Watcher::maskFor(const std::string &folder, dev_t device) const {
  if (interest_.inTree(folder, device)) return kTreeMask;
  return interest_.isAboveRoot(folder) ? kAboveRootMask : 0;
}

void Watcher::watchFrom(const std::string &folder, bool report) {
  struct stat status;
  if (!isDirectory(folder, status)) return;
  uint32_t mask = maskFor(folder, status.st_dev);
  if (mask == 0) return;
  auto known = folders_.find(folder);
  const bool listed = known != folders_.end() && known->second.listed && known->second.inode == status.st_ino &&
                      known->second.mask == mask;
  if (!ensureWatch(folder, mask, status)) return;
  if (mask != kTreeMask) {
    for (const std::string &step : interest_.stepsTowardRoots(folder)) watchFrom(step, report);
  } else if (listed && !report) {
    revisit(folder);
  } else {
    listTree(folder, report);
  }
}

std::vector<std::pair<std::string, bool>> Watcher::children(const std::string &folder) {
  std::vector<std::pair<std::string, bool>> found;
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) {
    failed(folder, errno);
    return found;
  }
  while (dirent *entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    std::string child = join(folder, entry->d_name);
    struct stat status;
    bool isDir = entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && isDirectory(child, status));
    found.emplace_back(std::move(child), isDir);
  }
  closedir(dir);
  return found;
}

// Runs after the folder's watch exists: whatever the listing finds was there before the watch
// or is also reported by it, so nothing falls between the two.
void Watcher::listTree(const std::string &folder, bool report) {
  auto self = folders_.find(folder);
  if (self != folders_.end()) self->second.listed = true;
  for (const auto &child : children(folder)) {
    if (report) emit(child.first, kFSEventStreamEventFlagItemCreated, child.second, true);
    // A folder already watched was listed when its watch came, or is being listed now.
    if (child.second && !(report && folders_.count(child.first))) watchFrom(child.first, report);
  }
}

void Watcher::revisit(const std::string &folder) {
  for (const auto &child : children(folder)) {
    struct stat status;
    if (!child.second || lstat(child.first.c_str(), &status) != 0) continue;
    // New since the listing: never seen, or replaced by another folder of the same file system.
    // A file system mounted or unmounted there has an event of its own instead.
    auto known = folders_.find(child.first);
    const bool fresh = known == folders_.end() ||
                       (known->second.inode != status.st_ino && known->second.device == status.st_dev);
    watchFrom(child.first, fresh);
  }
}

bool Watcher::ensureWatch(const std::string &folder, uint32_t mask, const struct stat &status) {
  auto found = folders_.find(folder);
  if (found != folders_.end() && found->second.mask == mask && found->second.inode == status.st_ino) return true;
  int wd = kernel_.addWatch(folder, mask | kWatchOptions);
  if (wd < 0) {
    failed(folder, -wd);
    return false;
  }
  errors_.erase(folder);
  if (found != folders_.end() && found->second.wd != wd) {
    // The folder was replaced: the old inode's watch reports nothing of this path any more.
    kernel_.removeWatch(found->second.wd);
    forget(found->second.wd);
  }
  // The kernel gives one descriptor per inode: reached by another path, the newest path wins.
  auto other = pathOf_.find(wd);
  if (other != pathOf_.end() && *other->second != folder) {
    auto stale = folders_.find(*other->second);
    if (stale != folders_.end()) folders_.erase(stale);
  }
  auto placed = folders_.insert_or_assign(folder, Folder{wd, mask, status.st_dev, status.st_ino}).first;
  pathOf_[wd] = &placed->first;
  return true;
}

void Watcher::rewatch(const std::string &folder, uint32_t mask) {
  struct stat status;
  if (isDirectory(folder, status))
    ensureWatch(folder, mask, status);
  else
    unwatch(folder);
}

void Watcher::failed(const std::string &folder, int error) {
  if (error == ENOENT || error == ENOTDIR) return;  // gone already: its removal is on its way
  errors_[folder] = error;
  if (error == ENOSPC && !warnedWatchLimit_) {
    warnedWatchLimit_ = true;
    logLine("cannot watch \"%s\": the inotify watch limit is reached; raise fs.inotify.max_user_watches "
            "(for example: sysctl fs.inotify.max_user_watches=524288)",
            folder.c_str());
  }
  if (interest_.inTree(folder)) sink_.cannotWatch(folder);
}

void Watcher::unwatch(const std::string &folder) {
  auto found = folders_.find(folder);
  if (found == folders_.end()) return;
  kernel_.removeWatch(found->second.wd);
  pathOf_.erase(found->second.wd);
  folders_.erase(found);
}

void Watcher::forget(int wd) {
  auto path = pathOf_.find(wd);
  if (path == pathOf_.end()) return;
  auto folder = folders_.find(*path->second);
  if (folder != folders_.end() && folder->second.wd == wd) folders_.erase(folder);
  pathOf_.erase(path);
}

std::vector<std::string> Watcher::foldersAtOrUnder(const std::string &path) const {
  std::vector<std::string> result;
  if (folders_.count(path)) result.push_back(path);
  const std::string prefix = path == "/" ? "/" : path + "/";
  for (auto it = folders_.lower_bound(prefix); it != folders_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it)
    if (it->first != path) result.push_back(it->first);
  return result;
}

void Watcher::removeSubtree(const std::string &path) {
  for (const std::string &folder : foldersAtOrUnder(path)) unwatch(folder);
}

void Watcher::moveSubtree(const std::string &from, const std::string &to) {
  std::vector<std::string> moving = foldersAtOrUnder(from);
  // Whatever the moved folder replaced is gone.
  removeSubtree(to);
  for (const std::string &old : moving) {
    auto moved = folders_.find(old);
    if (moved == folders_.end()) continue;
    Folder folder = moved->second;
    folders_.erase(moved);
    auto placed = folders_.insert_or_assign(rebase(old, from, to), folder).first;
    pathOf_[folder.wd] = &placed->first;
  }
  // The new place may want other watches: pruned by an exclusion, or now inside a root.
  for (const std::string &folder : foldersAtOrUnder(to)) {
    auto found = folders_.find(folder);
    if (found == folders_.end()) continue;
    uint32_t was = found->second.mask;
    uint32_t mask = maskFor(folder, found->second.device);
    if (mask == 0) {
      unwatch(folder);
      continue;
    }
    if (mask != was) rewatch(folder, mask);
    if (mask == kTreeMask && was != kTreeMask) listTree(folder, true);
  }
}

void Watcher::process(const char *bytes, size_t size) {
  for (const Record &record : parseRecords(bytes, size)) {
    if (move_ && !((record.mask & IN_MOVED_TO) && record.cookie == move_->cookie)) resolveMove();
    handle(record);
  }
}

void Watcher::handle(const Record &record) {
  if (record.mask & IN_Q_OVERFLOW) {
    sink_.lost(kFSEventStreamEventFlagKernelDropped);
    rebuild();
    return;
  }
  auto known = pathOf_.find(record.wd);
  if (known == pathOf_.end()) return;  // a watch already removed: its last records are stale
  const std::string folder = *known->second;
  if (record.mask & IN_IGNORED) {
    forget(record.wd);
    // The kernel dropped a watch we did not remove: if its folder is still there, watch it again
    // and report what it holds, or whatever happens in it from now on would be lost unseen.
    watchFrom(folder, true);
    return;
  }
  if (record.name.empty()) {
    handleSelf(folder, record.mask);
    return;
  }
  const std::string path = join(folder, record.name);
  const bool isDir = record.mask & IN_ISDIR;
  if (record.mask & IN_MOVED_FROM) {
    move_ = PendingMove{path, isDir, record.cookie, std::nullopt};
  } else if (record.mask & IN_MOVED_TO) {
    if (move_ && move_->cookie == record.cookie) {
      std::string from = move_->from;
      move_.reset();
      movedWithin(from, path, isDir);
    } else {
      appeared(path, isDir, kFSEventStreamEventFlagItemRenamed);
    }
  } else if (record.mask & IN_CREATE) {
    appeared(path, isDir, kFSEventStreamEventFlagItemCreated);
  } else if (record.mask & IN_DELETE) {
    vanished(path, isDir, kFSEventStreamEventFlagItemRemoved);
  } else {
    FSEventStreamEventFlags how = 0;
    if (record.mask & IN_MODIFY) how |= kFSEventStreamEventFlagItemModified;
    if (record.mask & IN_ATTRIB) how |= kFSEventStreamEventFlagItemInodeMetaMod;
    if (how != 0) emit(path, how, isDir, true);
  }
}

// Records about a watched folder itself. The parent's watch reports the same things with a
// name, so these count only where the parent's watch does not.
void Watcher::handleSelf(const std::string &folder, uint32_t mask) {
  auto parent = folder == "/" ? folders_.end() : folders_.find(parentOf(folder));
  const uint32_t parentMask = parent == folders_.end() ? 0 : parent->second.mask;
  if ((mask & IN_ATTRIB) && !(parentMask & IN_ATTRIB))
    emit(folder, kFSEventStreamEventFlagItemInodeMetaMod, true, true);
  if ((mask & IN_DELETE_SELF) && parent == folders_.end())
    vanished(folder, true, kFSEventStreamEventFlagItemRemoved);
  if ((mask & IN_MOVE_SELF) && parent == folders_.end()) vanished(folder, true, kFSEventStreamEventFlagItemRenamed);
}

void Watcher::appeared(const std::string &path, bool isDir, FSEventStreamEventFlags how) {
  if (interest_.leadsToRoot(path)) sink_.rootChanged(path);
  emit(path, how, isDir, true);
  if (isDir && !folders_.count(path)) watchFrom(path, true);
}

void Watcher::vanished(const std::string &path, bool isDir, FSEventStreamEventFlags how) {
  if (interest_.leadsToRoot(path)) sink_.rootChanged(path);
  emit(path, how, isDir, false);
  // A folder moved out still exists elsewhere: its watches must go, or it would report there.
  if (isDir) removeSubtree(path);
}

void Watcher::movedWithin(const std::string &from, const std::string &to, bool isDir) {
  if (interest_.leadsToRoot(from)) sink_.rootChanged(from);
  if (interest_.leadsToRoot(to)) sink_.rootChanged(to);
  emit(from, kFSEventStreamEventFlagItemRenamed, isDir, false);
  emit(to, kFSEventStreamEventFlagItemRenamed, isDir, true);
  if (!isDir) return;
  if (foldersAtOrUnder(from).empty())
    watchFrom(to, true);
  else
    moveSubtree(from, to);
}

void Watcher::drained(Clock::time_point now, bool flushing) {
  if (!move_) return;
  if (flushing)
    resolveMove();
  else if (!move_->drainedAt)
    move_->drainedAt = now;
}

void Watcher::tick(Clock::time_point now) {
  if (move_ && move_->drainedAt && now >= *move_->drainedAt + kMoveGrace) resolveMove();
}

std::optional<Watcher::Clock::time_point> Watcher::deadline() const {
  if (!move_ || !move_->drainedAt) return std::nullopt;
  return *move_->drainedAt + kMoveGrace;
}

void Watcher::resolveMove() {
  PendingMove move = *move_;
  move_.reset();
  vanished(move.from, move.isDir, kFSEventStreamEventFlagItemRenamed);
}

void Watcher::rebuild() {
  for (const auto &folder : folders_) kernel_.removeWatch(folder.second.wd);
  folders_.clear();
  pathOf_.clear();
  errors_.clear();
  move_.reset();
  if (!interest_.roots().empty()) watchFrom("/", false);
}

void Watcher::emit(const std::string &path, FSEventStreamEventFlags how, bool isDir, bool exists) {
  if (!interest_.covers(path)) return;
  Change change{path, how, 0, 0};
  struct stat status;
  if (exists && lstat(path.c_str(), &status) == 0) {
    change.flags |= typeFlags(status);
    change.inode = status.st_ino;
    change.device = status.st_dev;
  } else {
    change.flags |= isDir ? kFSEventStreamEventFlagItemIsDir : kFSEventStreamEventFlagItemIsFile;
    auto self = folders_.find(path);
    if (self != folders_.end()) change.inode = self->second.inode;
    auto parent = folders_.find(parentOf(path));
    if (parent != folders_.end()) change.device = parent->second.device;
  }
  sink_.changed(change);
}

}  // namespace fsevents
