// The file systems that hold roots: one fanotify mark each while any root is on it, and what it
// takes to turn its handles back into paths and inode numbers.
#ifndef FSEVENTS_STANDIN_MARKED_FILE_SYSTEMS_H
#define FSEVENTS_STANDIN_MARKED_FILE_SYSTEMS_H

#include <sys/types.h>

#include <map>
#include <string>

#include "fanotify_events.h"
#include "fanotify_kernel.h"
#include "handle_inodes.h"

namespace fsevents {

struct MarkedFileSystem {
  Fsid fsid{};
  dev_t device = 0;
  // A folder on it, seen through the mount the first root was found through: handles are
  // opened, and so named, through that mount.
  std::string anchor;
  int roots = 0;
  HandleInodes inodes;
  // Open only while a drain needs it: an open descriptor would keep the file system from being
  // unmounted, which a mark does not.
  int mountFd = -1;
};

class MarkedFileSystems {
 public:
  explicit MarkedFileSystems(FanotifyKernel &kernel) : kernel_(kernel) {}
  ~MarkedFileSystems() { closeMountFds(); }
  MarkedFileSystems(const MarkedFileSystems &) = delete;
  MarkedFileSystems &operator=(const MarkedFileSystems &) = delete;

  // Counts a root on the file system of its nearest existing folder, marking that file system
  // when it is the first: the file system's id, or the mark's -errno.
  int addRoot(const std::string &root, Fsid &fsid);
  // Uncounts a root; the last one's going removes the mark. True when it was the last.
  bool removeRoot(const Fsid &fsid);
  MarkedFileSystem *find(const Fsid &fsid);
  // A descriptor on the file system for opening its handles, -1 if none can be had; open until
  // closeMountFds().
  int mountFd(MarkedFileSystem &fileSystem);
  void closeMountFds();

 private:
  void learnInodes(MarkedFileSystem &fileSystem);

  FanotifyKernel &kernel_;
  std::map<Fsid, MarkedFileSystem> systems_;
};

}  // namespace fsevents

#endif
