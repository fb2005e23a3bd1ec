#include "process_start.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fsevents {

uint64_t startTicksFromStat(const std::string &text) {
  // The command (field 2) is in parentheses and may hold anything, ')' and spaces too: the
  // fields after it begin after its last ')'.
  const size_t command = text.rfind(')');
  if (command == std::string::npos || command + 2 > text.size()) return 0;
  size_t at = command + 2;
  for (int field = 3; field < 22; ++field) {
    at = text.find(' ', at);
    if (at == std::string::npos) return 0;
    ++at;
  }
  const char *start = text.c_str() + at;
  if (*start < '0' || *start > '9') return 0;
  char *end = nullptr;
  errno = 0;
  const unsigned long long ticks = std::strtoull(start, &end, 10);
  if (errno != 0 || (*end != ' ' && *end != '\n' && *end != '\0')) return 0;
  return ticks;
}

uint64_t startTicksOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(file, text);
  return startTicksFromStat(text);
}

}  // namespace fsevents
