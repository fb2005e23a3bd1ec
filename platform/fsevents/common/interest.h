// What the started streams want watched: their roots (canonical), one entry per root of each
// stream, and per root the folders excluded below it.
#ifndef FSEVENTS_STANDIN_INTEREST_H
#define FSEVENTS_STANDIN_INTEREST_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace fsevents {

struct WatchedRoot {
  std::string path;
  std::vector<std::string> exclusions;
  // A device stream's root: only folders of that device belong to it, not file systems mounted
  // below it.
  std::optional<dev_t> device;

  bool operator==(const WatchedRoot &other) const {
    return path == other.path && exclusions == other.exclusions && device == other.device;
  }
};

class Interest {
 public:
  Interest() = default;
  explicit Interest(std::vector<WatchedRoot> roots) : roots_(std::move(roots)) {}

  void add(WatchedRoot root) { roots_.push_back(std::move(root)); }
  // One entry equal to `root` goes.
  void remove(const WatchedRoot &root);

  const std::vector<WatchedRoot> &roots() const { return roots_; }
  bool empty() const { return roots_.empty(); }
  // At or under some root, exclusions aside: a change here may be reported to some stream.
  bool isAtOrUnderRoot(const std::string &path) const;
  // A folder whose contents are watched: under a root, not pruned by that root's exclusions and,
  // when its device is known, on the root's device if the root has one.
  bool inTree(const std::string &folder, std::optional<dev_t> device = std::nullopt) const;
  // Strictly above some root: watched only for that root appearing, going or moving.
  bool isAboveRoot(const std::string &folder) const;
  // Directly above some root: its entry there is the root's own, whose changes are reported.
  bool isParentOfRoot(const std::string &folder) const;
  bool leadsToRoot(const std::string &path) const;
  bool isRoot(const std::string &path) const;
  // The children of `folder` on the way down to the roots below it.
  std::vector<std::string> stepsTowardRoots(const std::string &folder) const;

 private:
  std::vector<WatchedRoot> roots_;
};

}  // namespace fsevents

#endif
