// The symbolic links under the fanotify back end's roots when they are marked: a removal names no
// type, so a link that existed before the mark would be told as a file. Folders are read a slice at
// a time on the service's thread, by their types in the listing alone (no look at any item but a
// link).
#ifndef FSEVENTS_STANDIN_SYMLINK_SCAN_H
#define FSEVENTS_STANDIN_SYMLINK_SCAN_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "file_handles.h"

namespace fsevents {

class SymlinkScan {
 public:
  using Clock = std::chrono::steady_clock;
  using Found = std::function<void(const PathHandle &link)>;

  void add(const std::string &root) { folders_.push_back(root); }
  void clear() { folders_.clear(); }
  bool busy() const { return !folders_.empty(); }
  // Reads folders until `until` (at least one), telling of each link found.
  void work(Clock::time_point until, const Found &found);

 private:
  void list(const std::string &folder, const Found &found);

  // Still to read, deepest last.
  std::vector<std::string> folders_;
};

}  // namespace fsevents

#endif
