/*
 * Reads mountinfo text line by line, compares the major:minor field with the wanted device number
 * and returns the decoded mount point. The overload without a stream opens the process's own table
 * and passes it on, so a table that does not open reads as no lines and gives nothing.
 */
#include "device_mounts.h"

#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace watch {

namespace {

bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string unescaped(const std::string &field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Three octal digits must follow the backslash, else it is copied as it is. For \040 the sum
    // is 0*64 + 4*8 + 0 = 32, a space.
    if (field[i] == '\\' && i + 3 < field.size() && isOctalDigit(field[i + 1]) && isOctalDigit(field[i + 2]) &&
        isOctalDigit(field[i + 3])) {
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

bool sameDevice(unsigned major, unsigned minor, std::int64_t device) {
  return static_cast<std::uint32_t>(makedev(major, minor)) == static_cast<std::uint32_t>(device);
}

}  // namespace

std::optional<std::string> mountPointOf(std::int64_t device, std::istream &mountinfo) {
  std::optional<std::string> found;
  for (std::string line; std::getline(mountinfo, line);) {
    std::istringstream fields(line);
    std::string id, parent, majorMinor, root, mountPoint;
    fields >> id >> parent >> majorMinor >> root >> mountPoint;
    unsigned major = 0, minor = 0;
    if (std::sscanf(majorMinor.c_str(), "%u:%u", &major, &minor) != 2 || !sameDevice(major, minor, device)) continue;
    if (root == "/") return unescaped(mountPoint);
    // A mount of a subdirectory is a fallback: the scan goes on, because a later line may mount
    // the root.
    if (!found) found = unescaped(mountPoint);
  }
  return found;
}

std::optional<std::string> mountPointOf(std::int64_t device) {
  std::ifstream mountinfo("/proc/self/mountinfo");
  return mountPointOf(device, mountinfo);
}

}  // namespace watch
