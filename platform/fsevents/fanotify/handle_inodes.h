// Where a file system keeps the inode number inside its handles, learnt by comparing handles
// with the inode numbers of the same objects; so that an item already removed, whose handle no
// longer opens, still has its file id. Handles are stable (NFS keeps them across reboots), but
// their layout differs by file system, so it is learnt rather than listed.
#ifndef FSEVENTS_STANDIN_HANDLE_INODES_H
#define FSEVENTS_STANDIN_HANDLE_INODES_H

#include <cstdint>
#include <optional>
#include <vector>

#include "fanotify_events.h"
#include "testable.h"

namespace fsevents {

class FSEVENTS_TESTABLE HandleInodes {
 public:
  // A handle and the inode number the kernel gave for the same object.
  void learn(const FileHandle &handle, uint64_t inode);
  // Nothing until two objects with different numbers agree on a single place for it.
  std::optional<uint64_t> inodeOf(const FileHandle &handle) const;

 private:
  // Handles of one type and size share a layout.
  struct Shape {
    int32_t type;
    size_t size;
    // Bit k: 32-bit word k held the low half of every sample's inode number.
    uint32_t lowWords;
    // Bit k: word k + 1 held the high half of every sample's inode number.
    uint32_t highWords;
    // A sample's number needed the high half: a word that is merely zero (a generation, a
    // padding) is never taken for it.
    bool sawHigh;
    uint64_t firstInode;
    bool sawTwo;
  };

  Shape *shapeOf(const FileHandle &handle);
  const Shape *shapeOf(const FileHandle &handle) const;

  std::vector<Shape> shapes_;
};

}  // namespace fsevents

#endif
