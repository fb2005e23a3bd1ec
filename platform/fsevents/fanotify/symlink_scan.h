// The symbolic links under the fanotify back end's roots when they are marked: a removal names no
// type, so a link that existed before the mark would be told as a file. Folders are read a slice at
// a time on the service's thread, by their types in the listing alone (no look at any item but a
// link), depth first through open folders, so that what waits is one folder per level, not every
// folder found and not yet read.
#ifndef FSEVENTS_STANDIN_SYMLINK_SCAN_H
#define FSEVENTS_STANDIN_SYMLINK_SCAN_H

#include <dirent.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "file_handles.h"
#include "testable.h"

namespace fsevents {

class FSEVENTS_TESTABLE SymlinkScan {
 public:
  using Clock = std::chrono::steady_clock;
  using Found = std::function<void(const PathHandle &link)>;

  SymlinkScan() = default;
  SymlinkScan(const SymlinkScan &) = delete;
  SymlinkScan &operator=(const SymlinkScan &) = delete;
  ~SymlinkScan() { clear(); }

  void add(const std::string &root) { waiting_.push_back(root); }
  void clear();
  bool busy() const { return !open_.empty() || !waiting_.empty(); }
  // Reads entries until `until` (at least one folder's worth of progress), telling of each link.
  void work(Clock::time_point until, const Found &found);

 private:
  struct Level {
    DIR *dir;
    std::string path;
  };

  void enter(const std::string &path);
  // One entry of the deepest open folder; false once that folder is done (and closed).
  bool step(const Found &found);

  std::vector<Level> open_;
  // Roots, and folders deeper than the open levels allow, still to be read.
  std::vector<std::string> waiting_;
};

}  // namespace fsevents

#endif
