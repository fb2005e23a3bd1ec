// The folders the inotify back end knows, as a tree of names: a folder is one node that holds its
// own name and its parent, so a rename of a folder with a large tree below it is one change, and
// each name is stored once. A node's path is built from the names on the way up.
#ifndef FSEVENTS_STANDIN_FOLDER_TREE_H
#define FSEVENTS_STANDIN_FOLDER_TREE_H

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "child_index.h"
#include "testable.h"

namespace fsevents {

struct Folder {
  std::string name;  // empty for "/"
  // Tells this folder from a later one that reuses its slot.
  uint32_t serial = 0;
  NodeId parent = kNoNode;
  // The kernel's watch on it, -1 while it has none.
  int wd = -1;
  uint32_t mask = 0;
  // Why the last attempt to watch it failed, 0 if none did.
  int error = 0;
  // Where it is in its parent's `children`, so that leaving a wide folder costs no search.
  uint32_t place = 0;
  // The flags side by side: there is one of these per folder of every tree watched.
  // Inside some root (its contents are watched), not only on the way to one.
  bool inTree = false;
  // Its contents were listed once its watch existed: from then on its records tell of every
  // folder made in it.
  bool listed = false;
  // One of its subfolders is kept unwatched by the watch limit: a record here retries it.
  bool starvedChild = false;
  dev_t device = 0;
  ino_t inode = 0;
  // Subfolders known, in no order; a folder with many also has them by name.
  std::vector<NodeId> children;
  std::unique_ptr<ChildIndex> byName;
  // The names of the symbolic links in it, so that one removed or renamed away keeps its type;
  // most folders have none.
  std::unique_ptr<std::set<std::string>> symlinks;
};

class FSEVENTS_TESTABLE FolderTree {
 public:
  FolderTree();

  NodeId root() const { return 0; }
  Folder &at(NodeId id) { return nodes_[id]; }
  const Folder &at(NodeId id) const { return nodes_[id]; }
  std::string pathOf(NodeId id) const;
  // The path of the entry `name` in the folder.
  std::string pathOf(NodeId id, const std::string &name) const;
  // The node of a canonical absolute path, or kNoNode.
  NodeId find(const std::string &path) const;
  NodeId child(NodeId parent, const std::string &name) const;
  // The child of that name, made if it is not known.
  NodeId ensureChild(NodeId parent, const std::string &name);
  // Gives the node another parent and name (the caller has removed whatever held that name there).
  void move(NodeId id, NodeId newParent, const std::string &newName);
  // Forgets the node and everything below it; calls `dropped` for each before it goes.
  template <class Dropped>
  void remove(NodeId id, Dropped dropped);
  // The node and everything below it, parents before children.
  std::vector<NodeId> subtree(NodeId id) const;

  bool alive(NodeId id, uint32_t serial) const { return id < nodes_.size() && nodes_[id].serial == serial; }

  NodeId byWd(int wd) const;
  void setWd(NodeId id, int wd);
  void clearWd(NodeId id);
  size_t size() const { return nodes_.size() - free_.size(); }

 private:
  auto nameOf() const {
    return [this](NodeId id) { return std::string_view(nodes_[id].name); };
  }
  void attach(NodeId id, NodeId parent);
  void detach(NodeId id);
  void release(NodeId id);

  // A deque: folders never move, so the names their parents index stay where they are, and a
  // growing tree never holds two copies of itself.
  std::deque<Folder> nodes_;
  std::vector<NodeId> free_;
  uint32_t nextSerial_ = 1;
  std::unordered_map<int, NodeId> byWd_;
};

template <class Dropped>
void FolderTree::remove(NodeId id, Dropped dropped) {
  if (id == root()) return;
  std::vector<NodeId> gone = subtree(id);
  detach(id);
  for (NodeId node : gone) {
    dropped(node);
    release(node);
  }
}

}  // namespace fsevents

#endif
