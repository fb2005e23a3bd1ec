/*
 * Packs a list of paths into one string and unpacks it again, with decoding strict about what it
 * accepts.
 */
#include "stored_exclusions.h"

#include <stdexcept>

namespace fsevents {

std::string encodeExclusions(const std::vector<std::string> &exclusions) {
  std::string stored;
  for (const std::string &path : exclusions) {
    stored += path;
    stored += '\0';
  }
  return stored;
}

std::vector<std::string> decodeExclusions(const std::string &stored) {
  std::vector<std::string> exclusions;
  for (size_t at = 0; at < stored.size();) {
    const size_t end = stored.find('\0', at);
    if (end == std::string::npos) throw std::runtime_error("stored exclusions: a path without its end");
    if (end == at || stored[at] != '/') throw std::runtime_error("stored exclusions: not an absolute path");
    // Tested before adding, so exactly kMaxStoredExclusions paths still pass.
    if (exclusions.size() == kMaxStoredExclusions) throw std::runtime_error("stored exclusions: too many");
    exclusions.push_back(stored.substr(at, end - at));
    // Steps over the NUL: in "/a\0/b\0" the first ends at 2 and the next starts at 3.
    at = end + 1;
  }
  return exclusions;
}

}  // namespace fsevents
