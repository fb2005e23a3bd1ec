// What lstat says of an item, as the flags of an event need it.
#ifndef FSEVENTS_STANDIN_ITEM_STATUS_H
#define FSEVENTS_STANDIN_ITEM_STATUS_H

#include <CoreServices/FSEvents.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace fsevents {

struct ItemStatus {
  bool exists = false;
  bool isDir = false;
  bool isSymlink = false;
  bool isHardlink = false;
  uint64_t inode = 0;
  dev_t device = 0;

  static ItemStatus of(const struct stat &status);
  FSEventStreamEventFlags typeFlags() const;
};

// The item at `path`, however long the path is; nothing exists where it cannot be reached.
ItemStatus statItem(const std::string &path);

// Opens the folder at `path` (not following a symbolic link at its end), however long the path
// is: a descriptor, or -errno.
int openFolder(const std::string &path);

}  // namespace fsevents

#endif
