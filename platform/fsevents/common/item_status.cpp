#include "item_status.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "paths.h"

namespace fsevents {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A path longer than the kernel takes in one piece is reached a folder at a time.
int openFolderInSteps(const std::string &path) {
  int fd = open("/", kFolderFlags);
  for (PathSteps step(path); fd >= 0 && step.next();) {
    int next = openat(fd, step.name().c_str(), kFolderFlags);
    const int error = errno;
    close(fd);
    if (next < 0) return -error;
    fd = next;
  }
  return fd >= 0 ? fd : -errno;
}

}  // namespace

ItemStatus ItemStatus::of(const struct statx &status) {
  auto nanoseconds = [](const statx_timestamp &at) { return at.tv_sec * 1000000000LL + at.tv_nsec; };
  ItemStatus item;
  item.exists = true;
  item.isDir = S_ISDIR(status.stx_mode);
  item.isSymlink = S_ISLNK(status.stx_mode);
  item.isHardlink = !item.isDir && status.stx_nlink > 1;
  item.inode = status.stx_ino;
  item.device = makedev(status.stx_dev_major, status.stx_dev_minor);
  item.size = static_cast<int64_t>(status.stx_size);
  item.modified = nanoseconds(status.stx_mtime);
  item.changed = nanoseconds(status.stx_ctime);
  item.born = (status.stx_mask & STATX_BTIME) ? nanoseconds(status.stx_btime) : 0;
  return item;
}

// inotify and fanotify say only "attributes changed" (chmod, chown, utimes, extended attributes)
// and "written" (a write, or a truncation): the item's times after the change tell which.
// - Times set to a given moment (touch -d) leave the modification time before the item's birth
//   or after its status change; set to now (touch), equal to its status change. Either is
//   InodeMetaMod; any other attribute change (chmod, chown) leaves the modification time older
//   than the status change, and is ChangeOwner. Wrong where a chmod or chown comes within the
//   same clock tick as the item's last write (InodeMetaMod), where times are set to a moment
//   between the item's birth and now (ChangeOwner), and for extended attributes (ChangeOwner).
// - A write that leaves the file empty is a truncation (: > file, truncate -s 0): InodeMetaMod.
//   A truncation to another length, or one followed by a write before the item is looked at,
//   is Modified.
FSEventStreamEventFlags ItemStatus::meaning(FSEventStreamEventFlags how) const {
  if (!exists) return how;
  if (how & kFSEventStreamEventFlagItemInodeMetaMod) {
    const bool timesSet = modified >= changed || (born != 0 && modified < born);
    if (!timesSet) how = (how & ~kFSEventStreamEventFlagItemInodeMetaMod) | kFSEventStreamEventFlagItemChangeOwner;
  }
  if ((how & kFSEventStreamEventFlagItemModified) && !isDir && !isSymlink && size == 0)
    how = (how & ~kFSEventStreamEventFlagItemModified) | kFSEventStreamEventFlagItemInodeMetaMod;
  return how;
}

FSEventStreamEventFlags ItemStatus::typeFlags() const {
  if (isDir) return kFSEventStreamEventFlagItemIsDir;
  if (isSymlink) return kFSEventStreamEventFlagItemIsSymlink;
  return kFSEventStreamEventFlagItemIsFile | (isHardlink ? kFSEventStreamEventFlagItemIsHardlink : 0);
}

ItemStatus statAt(int folder, const char *name) {
  struct statx status;
  constexpr unsigned kWanted =
      STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME;
  return statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kWanted, &status) == 0 ? ItemStatus::of(status)
                                                                                           : ItemStatus{};
}

ItemStatus statItem(const std::string &path) {
  if (path.size() < PATH_MAX) return statAt(AT_FDCWD, path.c_str());
  int parent = openFolderInSteps(parentOf(path));
  if (parent < 0) return {};
  const ItemStatus item = statAt(parent, path.substr(path.rfind('/') + 1).c_str());
  close(parent);
  return item;
}

int openFolder(const std::string &path) {
  if (path.size() >= PATH_MAX) return openFolderInSteps(path);
  int fd = open(path.c_str(), kFolderFlags);
  return fd >= 0 ? fd : -errno;
}

}  // namespace fsevents
