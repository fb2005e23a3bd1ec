/*
 * Reads the mount table afresh on each call to tell which device is mounted where. A line is split
 * on white space before its paths are unescaped, since an escaped space must not end a field.
 * Looking up a device compares numbers through sameDevice, while deviceOf asks the file system
 * rather than the table.
 */
#include "devices.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "paths.h"

namespace fsevents {
namespace {

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string unescape(const std::string &field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    // Needs three characters after the backslash: \040 becomes 4 * 8 = 32, a space. A shorter tail
    // is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

}  // namespace

std::vector<Mount> mounts() {
  std::ifstream table("/proc/self/mountinfo");
  std::vector<Mount> found;
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, majorMinor, root, point, field;
    if (!(fields >> id >> parent >> majorMinor >> root >> point)) continue;
    unsigned major = 0, minor = 0;
    if (std::sscanf(majorMinor.c_str(), "%u:%u", &major, &minor) != 2) continue;
    // Optional fields end at a lone "-"; the file system type follows.
    while (fields >> field && field != "-") {
    }
    std::string type;
    fields >> type;
    found.push_back({makedev(major, minor), unescape(root), unescape(point), type});
  }
  return found;
}

bool sameDevice(dev_t a, dev_t b) { return static_cast<uint32_t>(a) == static_cast<uint32_t>(b); }

std::optional<std::string> mountPointOf(dev_t device) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  std::optional<std::string> found;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, majorMinor, root, mountPoint;
    fields >> id >> parent >> majorMinor >> root >> mountPoint;
    unsigned major = 0, minor = 0;
    if (std::sscanf(majorMinor.c_str(), "%u:%u", &major, &minor) != 2) continue;
    if (!sameDevice(makedev(major, minor), device)) continue;
    // A mount of the whole file system wins at once. Otherwise the first partial one stands, so a
    // bind mount of /part is the answer only if no line for the device has the root "/".
    if (root == "/") return unescape(mountPoint);
    if (!found) found = unescape(mountPoint);
  }
  return found;
}

std::vector<std::string> mountPoints() {
  std::ifstream mounts("/proc/self/mountinfo");
  std::vector<std::string> points;
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, majorMinor, root, mountPoint;
    if (fields >> id >> parent >> majorMinor >> root >> mountPoint) points.push_back(unescape(mountPoint));
  }
  return points;
}

// Climbs while stat fails, for whatever reason: with /a/b/c missing and /a/b present, it gives the
// device of /a/b. 0 means that even "/" could not be examined.
dev_t deviceOf(const std::string &path) {
  std::string existing = path;
  struct stat status {};
  while (stat(existing.c_str(), &status) != 0) {
    if (existing == "/") return 0;
    existing = parentOf(existing);
  }
  return status.st_dev;
}

}  // namespace fsevents
