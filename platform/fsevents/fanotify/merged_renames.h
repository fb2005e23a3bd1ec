// The kernel merges an event into an identical one still unread. A folder renamed away, back and
// away again while its first rename waits shows one rename fewer, and at the first one's place in
// the order: from its second rename on, the path the events give it may not be the one it had.
// A rename can take in only renames made while it waited, which lie before its horizon (the end
// of what the kernel held when the rename was read), and only once the folder is back where that
// rename took it from: a folder whose renames within that time bring it back to a place it had is
// in doubt. A later rename of the folder settles it.
#ifndef FSEVENTS_STANDIN_MERGED_RENAMES_H
#define FSEVENTS_STANDIN_MERGED_RENAMES_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "testable.h"

namespace fsevents {

class FSEVENTS_TESTABLE MergedRenames {
 public:
  // A place: the key of a folder's handle and a name in it.
  struct Place {
    std::string folder;
    std::string name;
  };
  // The folder `key` renamed from one place to another by the event at stream position `at`,
  // read with events up to `horizon` queued.
  void renamed(const std::string &key, const Place &from, const Place &to, uint64_t at, uint64_t horizon);
  // Whether the events' path for the folder may be wrong from here on.
  bool doubtful(const std::string &key) const { return doubts_.count(key) != 0; }
  bool anyDoubtful() const { return !doubts_.empty(); }
  // The doubtful folders whose every merged rename has been read by stream position `at`.
  std::vector<std::string> checkable(uint64_t at) const;
  // Where the folder is was seen for sure (or it is gone).
  void settled(const std::string &key) { doubts_.erase(key); }
  void forget(const std::string &key);
  // Renames read before `at` can take in nothing more.
  void passed(uint64_t at);
  // Each doubtful folder, with the names its renames gave it.
  template <class Visit>
  void forEachDoubtful(Visit visit) const {
    for (const auto &entry : doubts_) visit(entry.first, entry.second.names);
  }
  void clear();

 private:
  struct Window {
    // The latest horizon of its renames still open to merging, and the places they gave it (a
    // name, a NUL, the folder's key).
    uint64_t until = 0;
    std::unordered_set<std::string> places;
  };
  struct Doubt {
    // The horizon up to which its renames may have merged.
    uint64_t until = 0;
    std::vector<std::string> names;
  };
  std::unordered_map<std::string, Window> windows_;
  std::unordered_map<std::string, Doubt> doubts_;
};

}  // namespace fsevents

#endif
