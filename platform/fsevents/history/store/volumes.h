// File systems as the event store names them: an identity that outlives a remount or a reboot
// (so the same file system finds its history again), and paths relative to the file system's
// own root (so they stay true wherever it is mounted next time).
#ifndef FSEVENTS_STANDIN_STORE_VOLUMES_H
#define FSEVENTS_STANDIN_STORE_VOLUMES_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "devices.h"
#include "testable.h"

namespace fsevents {

struct Volume {
  dev_t device;
  // Names the file system's store: "uuid-…" from its superblock, else "fsid-…" from statfs,
  // else "boot-…" for a file system that is new at every mount (its history ends with the boot).
  std::string identity;
  // Where it is mounted now, the deepest mount point first.
  std::vector<Mount> mounts;
};

// The file system on the device as mounted now; nothing when none is mounted, or for the
// kernel's own file systems (proc, sysfs, cgroup, …), which keep no history.
FSEVENTS_TESTABLE std::optional<Volume> volumeOf(dev_t device, const std::vector<Mount> &table);
// The path ("/a/b") relative to the file system's root; nothing when no mount of it holds the path.
FSEVENTS_TESTABLE std::optional<std::string> volumePath(const Volume &volume, std::string absolute);
// Where a path relative to the file system's root can be reached now.
FSEVENTS_TESTABLE std::optional<std::string> mountedPath(const Volume &volume, const std::string &relative);

// A watched root as the store sees it: the root on its own file system, then each file system
// mounted below it, each with its own store.
struct RootPiece {
  dev_t device;
  std::string path;
};
FSEVENTS_TESTABLE std::vector<RootPiece> rootPieces(const std::string &root, const std::vector<Mount> &table);

}  // namespace fsevents

#endif
