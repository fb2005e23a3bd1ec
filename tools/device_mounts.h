// Where a device's file system is mounted, found as the events service finds it, so that the
// watcher can say what is wrong with --device before the stream is made.
#ifndef FSEVENTS_WATCH_DEVICE_MOUNTS_H
#define FSEVENTS_WATCH_DEVICE_MOUNTS_H

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace watch {

// From lines of /proc/self/mountinfo: the mount point of the file system on the device (only the
// low 32 bits of a device number count), the mount of its whole root when it has several;
// nothing when no mounted file system has the device.
std::optional<std::string> mountPointOf(std::int64_t device, std::istream &mountinfo);
// The same from this process's /proc/self/mountinfo.
std::optional<std::string> mountPointOf(std::int64_t device);

}  // namespace watch

#endif
