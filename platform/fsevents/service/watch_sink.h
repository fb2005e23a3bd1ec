// What the watcher tells the service: item changes and the faults that travel like them.
#ifndef FSEVENTS_STANDIN_WATCH_SINK_H
#define FSEVENTS_STANDIN_WATCH_SINK_H

#include <CoreServices/FSEvents.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace fsevents {

struct Change {
  std::string path;
  // Item flags: what happened and what kind of item it is.
  FSEventStreamEventFlags flags;
  uint64_t inode;
  dev_t device;
  // The process that made the change (its thread group), where the kernel says; 0: unknown.
  pid_t pid = 0;
};

class WatchSink {
 public:
  virtual void changed(const Change &change) = 0;
  // What a folder under a root holds is unknown (its watch or its listing failed, or it changed
  // while it was unwatched, even if watched now): its subtree must be scanned.
  virtual void mustRescan(const std::string &folder) = 0;
  // A root, or a folder above one, appeared, went or moved.
  virtual void rootChanged(const std::string &path) = 0;
  // Records were lost (kFSEventStreamEventFlagKernelDropped or ...UserDropped).
  virtual void lost(FSEventStreamEventFlags dropFlag) = 0;

 protected:
  ~WatchSink() = default;
};

}  // namespace fsevents

#endif
