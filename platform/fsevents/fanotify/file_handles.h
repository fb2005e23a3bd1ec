// File-system objects named by handle and back: the key a handle is known by, the handle of a
// path, and the path of a folder's handle, checked against the folder itself.
#ifndef FSEVENTS_STANDIN_FILE_HANDLES_H
#define FSEVENTS_STANDIN_FILE_HANDLES_H

#include <sys/stat.h>

#include <optional>
#include <string>

#include "fanotify_events.h"

namespace fsevents {

// File system, type and bytes in one string: equal keys name the same object. Written into
// `key` so that a lookup reuses its storage.
void writeHandleKey(std::string &key, const FileHandle &handle);
std::string keyOf(const FileHandle &handle);
// The handle a key of writeHandleKey() was made from; its bytes point into `key`.
FileHandle handleOfKey(const std::string &key);

// A handle of our own, with what stat said of the object when it was taken.
struct PathHandle {
  Fsid fsid{};
  int32_t type = 0;
  std::string bytes;
  struct stat status {};

  FileHandle view() const { return {fsid, type, bytes}; }
};

// The handle of what `path` names, a final symbolic link not followed; nothing when the path
// does not exist or its file system gives no handles.
std::optional<PathHandle> handleOfPath(const std::string &path);

// What `handle`, taken on the file system that `mountFd` is open on, names: open with `flags`;
// a descriptor or -errno.
int openHandle(int mountFd, const FileHandle &handle, int flags);

struct FolderPlace {
  enum State {
    kFound,      // `path` is where the folder is now
    kUnplaced,   // removed, or no path can be had; `path` is where it was last, when the kernel says
    kElsewhere,  // it exists, but not below the mount that `mountFd` is on
  };
  State state = kUnplaced;
  std::string path;
  ino_t inode = 0;
};

// A folder's path from its handle: opened, then named by the kernel, then checked by a lookup
// of that name, so a folder that moved meanwhile or lies outside the mount is never misnamed.
FolderPlace placeOfFolder(int mountFd, const FileHandle &handle);

}  // namespace fsevents

#endif
