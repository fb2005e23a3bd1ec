// The index of a wide folder's subfolders: every name found while it is held and never after it
// went, through many removals in the middle of probe runs.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "child_index.h"

namespace fsevents_tests {
namespace {

using fsevents::ChildIndex;
using fsevents::NodeId;

TEST(ChildIndex, FindsWhatItHoldsThroughRemovalsAndGrowth) {
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) names.push_back("n" + std::to_string(i));
  auto nameOf = [&](NodeId id) { return std::string_view(names[id]); };
  ChildIndex index;
  std::set<NodeId> held;
  auto agrees = [&](const char *when) {
    for (NodeId id = 0; id < names.size(); ++id)
      ASSERT_EQ(index.find(names[id], nameOf), held.count(id) ? id : fsevents::kNoNode) << names[id] << " " << when;
  };
  for (NodeId id = 0; id < 1000; ++id) {
    index.insert(id, nameOf);
    held.insert(id);
  }
  agrees("after the first thousand");
  // A fixed scramble, so removals fall all over the probe runs.
  uint32_t state = 12345;
  for (int i = 0; i < 700; ++i) {
    state = state * 1103515245 + 12345;
    const NodeId id = (state >> 8) % 1000;
    index.erase(id, nameOf);
    held.erase(id);
  }
  agrees("after removals");
  for (NodeId id = 500; id < 2000; ++id) {
    if (held.count(id)) continue;
    index.insert(id, nameOf);
    held.insert(id);
  }
  agrees("after more were added");
  index.erase(1999, nameOf);
  held.erase(1999);
  index.erase(1999, nameOf);
  agrees("after a second removal of one that is gone");
}

// Small tables, many sets of names: probe runs that wrap past the table's end lose an entry if a
// removal moves the wrong ones back.
TEST(ChildIndex, RemovalsInRunsThatWrapAroundKeepTheRestFound) {
  for (int set = 0; set < 200; ++set) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back(std::to_string(set) + "-" + std::to_string(i));
    auto nameOf = [&](NodeId id) { return std::string_view(names[id]); };
    ChildIndex index;
    for (NodeId id = 0; id < names.size(); ++id) index.insert(id, nameOf);
    std::set<NodeId> held;
    for (NodeId id = 0; id < names.size(); ++id) held.insert(id);
    for (NodeId id = static_cast<NodeId>(set % 3); id < names.size(); id += 3) {
      index.erase(id, nameOf);
      held.erase(id);
      for (NodeId other = 0; other < names.size(); ++other)
        ASSERT_EQ(index.find(names[other], nameOf), held.count(other) ? other : fsevents::kNoNode)
            << "set " << set << ", " << names[other] << " after " << names[id] << " went";
    }
  }
}

}  // namespace
}  // namespace fsevents_tests
