/*
 * Answers which devices are mounted where, and which device or folder a path belongs to. The mount
 * queries read /proc/self/mountinfo afresh on each call and keep nothing between calls, so two
 * calls may see different tables. The path queries climb from the path toward "/" until something
 * exists.
 */
#include "devices.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "paths.h"

namespace fsevents {
namespace {

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// mountinfo writes space, tab, newline and backslash as \ooo; anything else stays as it is.
std::string unescape(const std::string &field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    // Three octal digits must follow the backslash within the field: \040 gives 0, 4 << 3 and 0,
    // which is 32, a space.
    if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
        isOctal(field[i + 3])) {
      text += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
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
  return parseMountinfo(std::string(std::istreambuf_iterator<char>(table), std::istreambuf_iterator<char>()));
}

namespace {

// The fields of a mountinfo line: separated by single spaces (the kernel escapes those in
// paths), any other byte, \r and \f too, part of a field.
std::vector<std::string> fieldsOf(const std::string &line) {
  std::vector<std::string> fields;
  for (size_t at = 0; at <= line.size();) {
    // At the last field find returns npos, which min turns into the line's length, so the field is
    // cut there and the loop ends.
    const size_t space = std::min(line.find(' ', at), line.size());
    if (space > at) fields.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  return fields;
}

}  // namespace

std::vector<Mount> parseMountinfo(const std::string &text) {
  std::istringstream table(text);
  std::vector<Mount> found;
  std::string line;
  while (std::getline(table, line)) {
    const std::vector<std::string> fields = fieldsOf(line);
    if (fields.size() < 5) continue;
    unsigned major = 0, minor = 0;
    char end = 0;
    // The trailing %c catches leftovers: "8:1" converts two values and passes, "8:1x" converts
    // three and the line is skipped.
    if (std::sscanf(fields[2].c_str(), "%u:%u%c", &major, &minor, &end) != 2) continue;
    // Optional fields end at a lone "-"; the file system type follows.
    size_t type = 5;
    while (type < fields.size() && fields[type] != "-") ++type;
    found.push_back({makedev(major, minor), unescape(fields[3]), unescape(fields[4]),
                     type + 1 < fields.size() ? fields[type + 1] : std::string()});
  }
  return found;
}

// Callers may hold a device number cut to 32 bits, so 0x100000801 and 0x801 count as the same.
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
    // A mount of the whole file system wins at once. A mount of a part of it is only remembered,
    // the first one seen, in case no whole mount follows.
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

dev_t deviceOf(const std::string &path) {
  std::string existing = path;
  struct stat status {};
  while (stat(existing.c_str(), &status) != 0) {
    // Stops the climb at the top; 0 means that not even "/" could be read.
    if (existing == "/") return 0;
    existing = parentOf(existing);
  }
  return status.st_dev;
}

std::string nearestExistingFolder(const std::string &path, LinksToFolders links, struct stat &status) {
  // With lstat a link to a folder is not a directory, so the search moves on to the folder that
  // holds the link.
  int (*const statOf)(const char *, struct stat *) = links == LinksToFolders::kFollowed ? ::stat : ::lstat;
  std::string folder = path;
  while (folder != "/" && (statOf(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))) folder = parentOf(folder);
  // The loop stops at "/" without looking at it, so status would be unset or left from a lower
  // path.
  if (folder == "/") statOf("/", &status);
  return folder;
}

}  // namespace fsevents
