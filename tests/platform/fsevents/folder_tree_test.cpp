// The folder tree's children lists through removals in every order: what stays is still found
// by name and listed, whichever sibling took whose place.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "folder_tree.h"

namespace fsevents_tests {
namespace {

using fsevents::FolderTree;
using fsevents::NodeId;

TEST(FolderTree, SiblingsLeftAfterRemovalsInAnyOrderAreFoundAndListed) {
  std::vector<int> order = {0, 1, 2, 3};
  do {
    FolderTree tree;
    const NodeId top = tree.ensureChild(tree.root(), "top");
    std::vector<NodeId> kids;
    for (int i = 0; i < 4; ++i) kids.push_back(tree.ensureChild(top, "k" + std::to_string(i)));
    // Two go, in this order; the other two stay.
    tree.remove(kids[order[0]], [](NodeId) {});
    tree.remove(kids[order[1]], [](NodeId) {});
    std::set<NodeId> listed;
    for (NodeId id : tree.subtree(top))
      if (id != top) listed.insert(id);
    const std::set<NodeId> left = {kids[order[2]], kids[order[3]]};
    EXPECT_EQ(listed, left) << "removed k" << order[0] << " then k" << order[1];
    for (int stays : {order[2], order[3]})
      EXPECT_EQ(tree.child(top, "k" + std::to_string(stays)), kids[stays])
          << "k" << stays << " after k" << order[0] << " and k" << order[1] << " went";
  } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace
}  // namespace fsevents_tests
