/*
 * Pairs each root in the stream's scope, in order, with its exclusions and optional device, so
 * callers can match results to back ends by index.
 */
#include "watched_roots.h"

#include "stream.h"

namespace fsevents {

std::vector<WatchedRoot> watchedRoots(const Stream &stream) {
  const StreamSetup &setup = stream.setup();
  std::optional<dev_t> device = setup.relativeToDevice ? std::optional<dev_t>(setup.device) : std::nullopt;
  std::vector<WatchedRoot> roots;
  for (const std::string &root : stream.scope().roots) roots.push_back({root, stream.scope().exclusions, device});
  return roots;
}

}  // namespace fsevents
