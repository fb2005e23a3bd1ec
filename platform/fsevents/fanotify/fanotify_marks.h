// The fanotify source's marks: one per file system that holds a root (or is mounted below one),
// the handles of the roots and of the folders above them, and the roots' facts kept right as the
// roots change.
#ifndef FSEVENTS_STANDIN_FANOTIFY_MARKS_H
#define FSEVENTS_STANDIN_FANOTIFY_MARKS_H

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fanotify_state.h"

namespace fsevents {

class FanotifyMarks {
 public:
  explicit FanotifyMarks(FanotifyState &state) : state_(state) {}

  // Marks the file systems of new roots (and those mounted below them) and unmarks those no root
  // needs any more; costs only the roots that changed, and walks no tree.
  void watch(const Interest &interest);
  int errorAt(const std::string &root) const;
  struct Refusal {
    std::string path;
    int error;
  };
  std::optional<Refusal> refusalUnder(const std::string &root) const;
  // Marks anew, since roots may lie on another file system now.
  void mountsChanged();
  // Nothing known of any folder holds: starts again from the roots.
  void startOverFromRoots();
  // Flags the roots marked on the file system `fsid`.
  void flagRootsOn(const Fsid &fsid);

 private:
  struct RootMark {
    Fsid fsid{};
    int error = 0;
  };

  // The roots, and the mount points below each root that takes other file systems.
  std::set<std::string> markPaths() const;
  void markWanted(const std::set<std::string> &wanted);
  RootMark mark(const std::string &path);
  void unmarkRoot(const std::string &root);
  void seed(const std::string &root);
  void reviseAround(const std::string &path);

  FanotifyState &state_;
  std::vector<std::string> mountPoints_;
  std::map<std::string, RootMark> marks_;
};

}  // namespace fsevents

#endif
