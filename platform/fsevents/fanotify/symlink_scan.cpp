/*
 * Walks folder trees with a stack of open directory streams and a list of paths waiting their
 * turn, handing each link whose handle can be had to the caller. Folders that cannot be opened are
 * skipped.
 */
#include "symlink_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "item_status.h"
#include "paths.h"

namespace fsevents {
namespace {

// Open folders per scan at the most; a deeper folder waits by its path.
constexpr size_t kMostOpen = 32;

bool isDotOrDotDot(const char *name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

}  // namespace

void SymlinkScan::clear() {
  for (Level &level : open_) closedir(level.dir);
  open_.clear();
  waiting_.clear();
}

void SymlinkScan::work(Clock::time_point until, const Found &found) {
  // Call only while busy(): with nothing open or waiting, back() would read an empty vector. The
  // clock is read between folders, not between entries.
  do {
    if (open_.empty()) {
      const std::string next = std::move(waiting_.back());
      waiting_.pop_back();
      enter(next);
      continue;
    }
    while (step(found)) {
    }
  } while (busy() && Clock::now() < until);
}

void SymlinkScan::enter(const std::string &path) {
  const int fd = openFolder(path);
  if (fd < 0) return;
  DIR *dir = fdopendir(fd);
  if (dir == nullptr) {
    // Only a successful fdopendir() takes over the descriptor; closedir() then closes it.
    close(fd);
    return;
  }
  open_.push_back(Level{dir, path});
}

bool SymlinkScan::step(const Found &found) {
  Level &level = open_.back();
  const dirent *entry = readdir(level.dir);
  if (entry == nullptr) {
    closedir(level.dir);
    open_.pop_back();
    return false;
  }
  if (isDotOrDotDot(entry->d_name)) return true;
  unsigned char type = entry->d_type;
  // Some file systems give no type in the listing, so the item itself is asked.
  if (type == DT_UNKNOWN) {
    const ItemStatus item = statAt(dirfd(level.dir), entry->d_name);
    type = item.isDir ? DT_DIR : item.isSymlink ? DT_LNK : DT_REG;
  }
  if (type == DT_LNK) {
    if (std::optional<PathHandle> link = handleOfPath(join(level.path, entry->d_name))) found(*link);
    return true;
  }
  if (type != DT_DIR) return true;
  std::string child = join(level.path, entry->d_name);
  // The deepest folder is read next: its parent's place is kept by the open stream.
  if (open_.size() < kMostOpen) {
    // This may reallocate `open_`, so `level` must not be used afterwards.
    enter(child);
    return false;
  }
  waiting_.push_back(std::move(child));
  return true;
}

}  // namespace fsevents
