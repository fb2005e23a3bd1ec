// Open descriptors of the folders whose records are being handled, so that the status of an item
// in one is asked of that folder (one name to look up) instead of by its whole path, and in the
// folder the record came from, wherever that has moved since. They are let go after each drain of
// the kernel: an open descriptor keeps its file system from being unmounted.
#ifndef FSEVENTS_STANDIN_FOLDER_HANDLES_H
#define FSEVENTS_STANDIN_FOLDER_HANDLES_H

#include <cstdint>
#include <string>
#include <unordered_map>

#include "folder_tree.h"
#include "item_status.h"

namespace fsevents {

class FolderHandles {
 public:
  FolderHandles() = default;
  ~FolderHandles();
  FolderHandles(const FolderHandles &) = delete;
  FolderHandles &operator=(const FolderHandles &) = delete;

  // The item `name` in the folder `node` of `tree`.
  ItemStatus statIn(const FolderTree &tree, NodeId node, const std::string &name);
  void clear();

 private:
  struct Handle {
    uint32_t serial;
    int fd;
  };
  int handleOf(const FolderTree &tree, NodeId node);

  std::unordered_map<NodeId, Handle> handles_;
};

}  // namespace fsevents

#endif
