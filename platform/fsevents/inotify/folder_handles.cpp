/*
 * Asks for an item's status through a cached descriptor of its folder, or by whole path when the
 * folder cannot be opened. Node ids are reused, so a cached descriptor counts only while its
 * serial equals the node's; a stale one is closed and replaced in place.
 */
#include "folder_handles.h"

#include <fcntl.h>
#include <unistd.h>

namespace fsevents {
namespace {

// More folders than a burst of changes touches between two drains; past it they are let go.
constexpr size_t kHandles = 512;

}  // namespace

FolderHandles::~FolderHandles() { clear(); }

void FolderHandles::clear() {
  for (const auto &handle : handles_) close(handle.second.fd);
  handles_.clear();
}

ItemStatus FolderHandles::statIn(const FolderTree &tree, NodeId node, const std::string &name) {
  const int fd = handleOf(tree, node);
  if (fd < 0) return statItem(tree.pathOf(node) + (node == tree.root() ? "" : "/") + name);
  return statAt(fd, name.c_str());
}

int FolderHandles::handleOf(const FolderTree &tree, NodeId node) {
  const uint32_t serial = tree.at(node).serial;
  auto found = handles_.find(node);
  if (found != handles_.end() && found->second.serial == serial) return found->second.fd;
  const int fd = openFolder(tree.pathOf(node));
  if (fd < 0) return -1;
  if (found != handles_.end()) {
    close(found->second.fd);
    found->second = {serial, fd};
    return fd;
  }
  // Clearing comes before the emplace, so the descriptor just opened is not closed too.
  if (handles_.size() >= kHandles) clear();
  handles_.emplace(node, Handle{serial, fd});
  return fd;
}

}  // namespace fsevents
