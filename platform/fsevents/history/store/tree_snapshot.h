// A tree as it stands (path, type, inode, size, modification and change times), its compact
// form on disk, and the changes between two such trees.
#ifndef FSEVENTS_STANDIN_STORE_TREE_SNAPSHOT_H
#define FSEVENTS_STANDIN_STORE_TREE_SNAPSHOT_H

#include <CoreServices/FSEvents.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testable.h"

namespace fsevents {

enum class ItemType : uint8_t { kFile = 0, kFolder = 1, kSymlink = 2 };

struct TreeEntry {
  std::string path;
  ItemType type;
  uint64_t inode;
  int64_t size;
  int64_t modifiedNs;
  int64_t changedNs;
  // When the item was made; 0 where the file system does not say. With the inode it tells an
  // item from a later one that got the inode number again.
  int64_t bornNs = 0;
};

// The folder and everything below it on its own file system (mount points below are left out),
// each path as `folder` with `nameOfFolder` in its place. Nothing when the folder is missing.
FSEVENTS_TESTABLE std::vector<TreeEntry> walkTree(const std::string &folder, const std::string &nameOfFolder);

// What the paths of one chunk hold at most, decoded.
constexpr size_t kMaxChunkPathBytes = 32u << 20;

// The entries as chunks of about `chunkBytes` each, every chunk readable on its own.
FSEVENTS_TESTABLE void encodeTree(const std::vector<TreeEntry> &entries, size_t chunkBytes,
                                  const std::function<void(const std::string &chunk)> &write);
// Appends the entries of a chunk; throws std::runtime_error for bytes that are not one (paths of
// more than kMaxChunkPathBytes among them).
FSEVENTS_TESTABLE void decodeChunk(const std::string &chunk, std::vector<TreeEntry> &entries);

struct TreeChange {
  std::string path;
  FSEventStreamEventFlags flags;
  uint64_t inode;
};

// What happened between `before` and `now`, as events: renames (an item, its inode and birth,
// that left one path and appears at one other; the items inside a moved folder move with it
// silently), then
// removals (deepest first), creations (outermost first), modifications and metadata changes.
FSEVENTS_TESTABLE std::vector<TreeChange> diffTrees(const std::vector<TreeEntry> &before,
                                                    const std::vector<TreeEntry> &now);

}  // namespace fsevents

#endif
