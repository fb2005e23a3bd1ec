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
  // What tells one kind of attribute change from another (attributeFlags()): times in
  // nanoseconds, birth 0 where the file system keeps none.
  int64_t size = 0;
  int64_t modified = 0;
  int64_t changed = 0;
  int64_t born = 0;

  static ItemStatus of(const struct statx &status);
  FSEventStreamEventFlags typeFlags() const;
  // `how` as the kernel gave it (attributes changed, contents written) made into what a change
  // of this item's status means: see item_status.cpp.
  FSEventStreamEventFlags meaning(FSEventStreamEventFlags how) const;
};

// The item at `path`, however long the path is; nothing exists where it cannot be reached.
ItemStatus statItem(const std::string &path);
// The item `name` in the folder open as `folder`, a symbolic link not followed.
ItemStatus statAt(int folder, const char *name);

// Opens the folder at `path` (not following a symbolic link at its end), however long the path
// is: a descriptor, or -errno.
int openFolder(const std::string &path);

}  // namespace fsevents

#endif
