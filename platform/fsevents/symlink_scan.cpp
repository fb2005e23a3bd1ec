/*
 * Walks folder trees depth first without recursion: work() takes a folder off a shared stack, and
 * list() pushes its subfolders back and reports its links.
 */
#include "symlink_scan.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>

#include "item_status.h"
#include "paths.h"

namespace fsevents {

void SymlinkScan::work(Clock::time_point until, const Found &found) {
  do {
    // Needs a folder waiting, so call only while busy(). It is popped before list() pushes onto
    // the same vector.
    const std::string folder = std::move(folders_.back());
    folders_.pop_back();
    list(folder, found);
  } while (!folders_.empty() && Clock::now() < until);
}

void SymlinkScan::list(const std::string &folder, const Found &found) {
  const int fd = openFolder(folder);
  if (fd < 0) return;
  DIR *dir = fdopendir(fd);
  if (dir == nullptr) {
    // Once fdopendir succeeds, closedir closes the descriptor instead.
    close(fd);
    return;
  }
  while (const dirent *entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      // Some file systems give no type in the listing.
      const ItemStatus item = statAt(fd, entry->d_name);
      type = item.isDir ? DT_DIR : item.isSymlink ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) {
      folders_.push_back(join(folder, entry->d_name));
    } else if (type == DT_LNK) {
      if (std::optional<PathHandle> link = handleOfPath(join(folder, entry->d_name))) found(*link);
    }
  }
  closedir(dir);
}

}  // namespace fsevents
