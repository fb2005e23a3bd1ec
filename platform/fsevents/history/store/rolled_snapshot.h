// A snapshot brought forward through the changes recorded after it: the tree as the changes a
// client was given left it, to compare with the tree as it is now. A run that was killed leaves
// no snapshot of its end, only what it recorded; what it recorded has been told, and only what
// came after is news.
#ifndef FSEVENTS_STANDIN_STORE_ROLLED_SNAPSHOT_H
#define FSEVENTS_STANDIN_STORE_ROLLED_SNAPSHOT_H

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "replay_rules.h"
#include "testable.h"
#include "tree_snapshot.h"

namespace fsevents {

class FSEVENTS_TESTABLE RolledSnapshot {
 public:
  explicit RolledSnapshot(const std::vector<TreeEntry> &snapshot);

  // The next recorded change, in id order, once (see SameChangeFilter).
  void apply(const StoredEvent &event);
  // The tree. What the changes left unknown of an item (its metadata, its birth, whether a change
  // that both made and removed it left it there) is taken from the item as it is `now`, where it
  // is the same item and changed no later than its last recorded change.
  std::vector<TreeEntry> settle(const std::vector<TreeEntry> &now) &&;

 private:
  struct Item {
    TreeEntry entry;
    // When a change of it was last recorded, when that left something of it unknown.
    std::optional<CFAbsoluteTime> touchedAt;
    // The change both made and removed it, in an order it does not tell.
    bool thereIfStill = false;
  };
  using Items = std::map<std::string, Item>;
  // An item renamed away, waiting for the other half of its rename.
  struct Leaving {
    FSEventStreamEventId id;
    std::string from;
    uint64_t inode;
    Items items;
  };

  void rename(const StoredEvent &event);
  void arrive(const StoredEvent &event);
  void touch(const StoredEvent &event);
  // The item at `path` and everything below it, taken out.
  Items takeOut(const std::string &path);

  Items items_;
  std::optional<Leaving> leaving_;
};

}  // namespace fsevents

#endif
