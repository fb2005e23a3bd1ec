// /proc/self/mountinfo as read: any text. No crash and no exception, whatever the escapes and
// fields; a point written with the kernel's escapes reads back as it was.
#include <string>

#include "devices.h"
#include "fuzz_checks.h"

namespace {

// As the kernel writes a path into mountinfo: space, tab, newline and backslash as \ooo.
std::string escaped(const std::string &path) {
  std::string text;
  for (unsigned char c : path) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                            static_cast<char>('0' + (c & 7)), 0};
      text += octal;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  fsevents::parseMountinfo(text);
  const std::string point = "/" + text.substr(0, text.find('\0'));
  const std::string line = "36 25 8:1 / " + escaped(point) + " rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
  const std::vector<fsevents::Mount> mounts = fsevents::parseMountinfo(line);
  fuzzing::require(mounts.size() == 1, "a mount's line is one mount");
  fuzzing::require(mounts[0].point == point, "its point reads back as it was");
  fuzzing::require(mounts[0].type == "ext4", "and its type after the lone -");
  return 0;
}
