/*
 * Decides from remembered watch periods whether an id range under a path was recorded without a
 * gap. `begin` adds an open period, `end` closes one, and `complete` chains those that wholly
 * cover the path.
 */
#include "coverage.h"

#include <algorithm>

#include "paths.h"

namespace fsevents {
namespace {

// The whole of `path` is watched through `root`: nothing at, above or below it is excluded.
bool wholly(const WatchedRoot &root, const std::string &path) {
  if (!isAtOrUnder(path, root.path)) return false;
  return std::none_of(root.exclusions.begin(), root.exclusions.end(), [&](const std::string &excluded) {
    return isAtOrUnder(path, excluded) || isAtOrUnder(excluded, path);
  });
}

}  // namespace

Coverage &Coverage::instance() {
  static Coverage &coverage = *new Coverage;
  return coverage;
}

void Coverage::begin(const WatchedRoot &root, FSEventStreamEventId from) { periods_.push_back({root, from, 0, true}); }

void Coverage::end(const WatchedRoot &root, FSEventStreamEventId to) {
  for (Period &period : periods_)
    if (period.open && period.root == root) {
      period.open = false;
      period.to = to;
      return;
    }
}

bool Coverage::complete(const std::string &path, FSEventStreamEventId since, FSEventStreamEventId upTo) const {
  std::vector<const Period *> covering;
  for (const Period &period : periods_)
    if (wholly(period.root, path)) covering.push_back(&period);
  std::sort(covering.begin(), covering.end(), [](const Period *a, const Period *b) { return a->from < b->from; });
  // Periods are chained from `since`: with since 10 and upTo 30, periods 5 to 20 and 20 to 40
  // reach 40 and pass, while 5 to 20 and 21 to 40 fail, as id 21 itself went unrecorded.
  FSEventStreamEventId reached = since;
  for (const Period *period : covering) {
    if (reached >= upTo) break;
    if (period->from > reached) return false;
    reached = std::max(reached, period->open ? upTo : period->to);
  }
  return reached >= upTo;
}

}  // namespace fsevents
