/*
 * Reads an item's status or opens a folder without following a link at the path's end. Paths too
 * long for one call are walked down from "/", holding one parent descriptor at a time. Failure
 * comes back as a default ItemStatus or a negative errno.
 */
#include "item_status.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "paths.h"

namespace fsevents {
namespace {

// In the stepwise walk O_NOFOLLOW applies to every component, so a link anywhere in a long path
// fails it.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A path longer than the kernel takes in one piece is reached a folder at a time.
int openFolderInSteps(const std::string &path) {
  int fd = open("/", kFolderFlags);
  size_t start = 1;
  while (fd >= 0 && start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    int next = openat(fd, path.substr(start, slash - start).c_str(), kFolderFlags);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    close(fd);
    if (next < 0) return -error;
    fd = next;
    start = slash + 1;
  }
  return fd >= 0 ? fd : -errno;
}

}  // namespace

ItemStatus ItemStatus::of(const struct stat &status) {
  ItemStatus item;
  item.exists = true;
  item.isDir = S_ISDIR(status.st_mode);
  item.isSymlink = S_ISLNK(status.st_mode);
  // Folders commonly have several links through their subfolders' ".." entries, so the count means
  // nothing for them.
  item.isHardlink = !item.isDir && status.st_nlink > 1;
  item.inode = status.st_ino;
  item.device = status.st_dev;
  return item;
}

FSEventStreamEventFlags ItemStatus::typeFlags() const {
  if (isDir) return kFSEventStreamEventFlagItemIsDir;
  if (isSymlink) return kFSEventStreamEventFlagItemIsSymlink;
  return kFSEventStreamEventFlagItemIsFile | (isHardlink ? kFSEventStreamEventFlagItemIsHardlink : 0);
}

ItemStatus statItem(const std::string &path) {
  struct stat status;
  // PATH_MAX includes the terminating null: with 4096, a path of 4095 characters still goes in
  // whole.
  if (path.size() < PATH_MAX) return lstat(path.c_str(), &status) == 0 ? ItemStatus::of(status) : ItemStatus{};
  int parent = openFolderInSteps(parentOf(path));
  if (parent < 0) return {};
  const std::string name = path.substr(path.rfind('/') + 1);
  const bool found = fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  close(parent);
  return found ? ItemStatus::of(status) : ItemStatus{};
}

int openFolder(const std::string &path) {
  if (path.size() >= PATH_MAX) return openFolderInSteps(path);
  int fd = open(path.c_str(), kFolderFlags);
  return fd >= 0 ? fd : -errno;
}

}  // namespace fsevents
