// Devices as the callers name them (only the low 32 bits of a device number count) and where
// their file systems are mounted.
#ifndef FSEVENTS_STANDIN_DEVICES_H
#define FSEVENTS_STANDIN_DEVICES_H

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "testable.h"

namespace fsevents {

struct Mount {
  dev_t device;
  // The folder of the file system that is mounted here ("/" unless it is a bind mount of a part).
  std::string root;
  std::string point;
  std::string type;
};

bool sameDevice(dev_t a, dev_t b);
// Every mount, in /proc/self/mountinfo's order.
FSEVENTS_TESTABLE std::vector<Mount> mounts();
// The mounts that a text in mountinfo's layout lists; lines that are not one are left out.
FSEVENTS_TESTABLE std::vector<Mount> parseMountinfo(const std::string &text);
// The mount point of the file system on the device (its whole-device mount when it has several),
// read from /proc/self/mountinfo; nothing when no mounted file system has that device.
std::optional<std::string> mountPointOf(dev_t device);
// Every mount point, in /proc/self/mountinfo's order.
std::vector<std::string> mountPoints();
// The device of the path, or of its nearest existing folder above.
dev_t deviceOf(const std::string &path);
// Whether a symbolic link to a folder counts as that folder when looking for the nearest one.
enum class LinksToFolders { kFollowed, kNotFolders };
// `path` itself when it is a folder, else the nearest existing folder above it ("/" at worst),
// with its status in `status`.
std::string nearestExistingFolder(const std::string &path, LinksToFolders links, struct stat &status);

}  // namespace fsevents

#endif
